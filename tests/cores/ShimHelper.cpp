// Drives the processor-model shim in a process of its own, so that each case loads the library afresh.
// A failure prints "failed" on one line and then the exception text exactly, and exits with status 2.
#include "gen/ProcessorModelShim.h"
#include "runtime/core/ComponentBase.h"
#include "runtime/core/Params.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace {

struct Release {
    void operator()(ShimFactory* factory) const { factory->release(); }
};
// Released also when instantiating throws.
using Held = std::unique_ptr<ShimFactory, Release>;

void printRecords(ShimFactory& factory)
{
    std::cout << "records " << factory.getTargetInfoCount() << "\n";
    for (uint32_t i = 0; i < factory.getTargetInfoCount(); ++i)
        std::cout << "record '" << factory.getTargetInfo(i)->instancePath << "'\n";
}

void instantiate(ShimFactory& factory)
{
    kl::ComponentBase* component = factory.instantiate("Top.css:cluster", nullptr, kl::Params());
    std::cout << "instantiated " << component->getName() << "\n";
    delete component;
}

int create()
{
    Held factory(createTAV_Pellix_K2MPx4Factory());
    printRecords(*factory);
    instantiate(*factory);
    return 0;
}

int find(const std::string& path)
{
    Held factory(createTAV_Pellix_K2MPx4Factory());
    const kl::ComponentInfoRecord* record = factory->findComponentInfo(path);
    if (record == nullptr)
        std::cout << "missing\n";
    else
        std::cout << "found " << record->targetInfo->instanceName << "\n";
    return 0;
}

// Two creator calls: one library handle, two independent factories.
int twice()
{
    Held first(createTAV_Pellix_K2MPx4Factory());
    const kl::LibraryHandle handle = loadProcessorModelLibrary();
    Held second(createTAV_Pellix_K2MPx4Factory());
    std::cout << "same handle " << (loadProcessorModelLibrary() == handle) << "\n";
    std::cout << "distinct factories " << (first != second) << "\n";
    first.reset();
    printRecords(*second);
    instantiate(*second);
    return 0;
}

// The first call finds no library; the library is then copied into a searched folder.
int placed(const std::string& source, const std::string& folder)
{
    try {
        createTAV_Pellix_K2MPx4Factory()->release();
        std::cout << "unexpectedly loaded\n";
        return 1;
    } catch (const std::exception&) {
        std::cout << "first failed\n";
    }
    std::filesystem::copy_file(source, folder + "/tavcores.so");
    return create();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "create")
            return create();
        if (command == "find" && argc == 3)
            return find(argv[2]);
        if (command == "twice")
            return twice();
        if (command == "placed" && argc == 4)
            return placed(argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::cout << "failed\n" << e.what();
        return 2;
    }
    std::cerr << "usage: shim_helper create | find <path> | twice | placed <library> <folder>\n";
    return 64;
}
