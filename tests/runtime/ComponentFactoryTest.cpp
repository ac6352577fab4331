#include "runtime/core/ComponentFactory.h"
#include "runtime/core/KRComponentFactory.h"
#include "runtime/core/Params.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

class Factory : public kl::BasicComponentFactory {
public:
    void release() override {}
    kl::ComponentBase* instantiate(const std::string&, kl::SimulationContext*, const kl::Params&) override
    {
        return nullptr;
    }
};

std::vector<std::string> paths(kl::ComponentFactory& factory)
{
    std::vector<std::string> result;
    for (uint32_t i = 0; i < factory.getTargetInfoCount(); ++i)
        result.push_back(factory.getTargetInfo(i)->instancePath);
    return result;
}

const eslapi::VEXITargetInfo_t kInfoA;
const eslapi::VEXITargetInfo_t kInfoB;
const eslapi::VEXIParameterInfo_t kParameters[3];

TEST(ComponentFactory, AddComponentInfoCopiesTheRecordUnderTheGivenPath)
{
    Factory factory;
    factory.addComponentInfo(kl::ComponentInfoRecord{&kInfoA, 3, kParameters, "y"}, "z");
    ASSERT_EQ(factory.getTargetInfoCount(), 1u);
    const kl::ComponentInfoRecord* record = factory.getTargetInfo(0);
    EXPECT_EQ(record->targetInfo, &kInfoA);
    EXPECT_EQ(record->parameterCount, 3u);
    EXPECT_EQ(record->parameterInfos, kParameters);
    EXPECT_EQ(record->instancePath, "z");
    EXPECT_EQ(factory.getTargetInfo(1), nullptr);
    EXPECT_EQ(factory.findComponentInfo("z"), record);
    EXPECT_EQ(factory.findComponentInfo("y"), nullptr);
}

TEST(ComponentFactory, ChildRecordsGoUnderThePrefix)
{
    Factory grandchild;
    grandchild.addComponentInfo(kl::ComponentInfoRecord{&kInfoB, 0, nullptr, ""}, "");
    Factory child;
    child.addComponentInfo(kl::ComponentInfoRecord{&kInfoA, 0, nullptr, ""}, "");
    child.addChildComponentInfos(&grandchild, "a", true);
    child.addChildComponentInfos(&grandchild, "a.b", true);
    child.addChildComponentInfos(&grandchild, "hidden", false);
    ASSERT_EQ(paths(child), (std::vector<std::string>{"", "a", "a.b"}));

    Factory withRoot;
    withRoot.addChildComponentInfos(&child, "x", true);
    EXPECT_EQ(paths(withRoot), (std::vector<std::string>{"x", "x.a", "x.a.b"}));
    EXPECT_EQ(withRoot.findComponentInfo("x.a")->targetInfo, &kInfoB);

    Factory withoutRoot;
    withoutRoot.addChildComponentInfos(&child, "x", false);
    EXPECT_EQ(paths(withoutRoot), (std::vector<std::string>{"x.a", "x.a.b"}));
}

TEST(ComponentFactory, ALevelByLevelTreeListsEveryComponentOwnFirst)
{
    Factory uart;
    uart.addComponentInfo(kl::ComponentInfoRecord{&kInfoB, 0, nullptr, ""}, "");
    Factory css;
    css.addComponentInfo(kl::ComponentInfoRecord{&kInfoA, 0, nullptr, ""}, "");
    css.addChildComponentInfos(&uart, "uart_0", true);
    css.addChildComponentInfos(&uart, "uart_1", true);
    Factory board;
    board.addComponentInfo(kl::ComponentInfoRecord{&kInfoA, 0, nullptr, ""}, "");
    board.addChildComponentInfos(&css, "css", true);
    EXPECT_EQ(paths(board), (std::vector<std::string>{"", "css", "css.uart_0", "css.uart_1"}));
}

TEST(ComponentFactory, EmptyChildrenAddNothingAndDuplicatesStay)
{
    Factory empty;
    Factory leaf;
    leaf.addComponentInfo(kl::ComponentInfoRecord{&kInfoA, 0, nullptr, ""}, "");
    Factory parent;
    parent.addChildComponentInfos(&empty, "e", true);
    EXPECT_EQ(parent.getTargetInfoCount(), 0u);
    parent.addChildComponentInfos(&leaf, "l", true);
    parent.addChildComponentInfos(&leaf, "l", true);
    EXPECT_EQ(paths(parent), (std::vector<std::string>{"l", "l"}));
}

// A generated factory fills its list on the first use of an accessor.
class LazyFactory : public Factory {
public:
    uint32_t getTargetInfoCount() override
    {
        fill();
        return Factory::getTargetInfoCount();
    }
    const kl::ComponentInfoRecord* getTargetInfo(uint32_t index) override
    {
        fill();
        return Factory::getTargetInfo(index);
    }

private:
    void fill()
    {
        if (filled_)
            return;
        filled_ = true;
        addComponentInfo(kl::ComponentInfoRecord{&kInfoA, 0, nullptr, ""}, "");
        addComponentInfo(kl::ComponentInfoRecord{&kInfoB, 0, nullptr, ""}, "inner");
    }
    bool filled_ = false;
};

TEST(ComponentFactory, ChildRecordsAreReadThroughTheChildsAccessors)
{
    LazyFactory child;
    Factory parent;
    parent.addChildComponentInfos(&child, "c", true);
    EXPECT_EQ(paths(parent), (std::vector<std::string>{"c", "c.inner"}));
}

// Counts its deletions and remembers the parameters it was instantiated with.
class CountedFactory : public kl::KRComponentFactory {
public:
    explicit CountedFactory(int& deleted) : deleted_(deleted) {}
    ~CountedFactory() override { ++deleted_; }
    kl::ComponentBase* instantiate(const std::string& name, kl::SimulationContext*, const kl::Params& params) override
    {
        lastName = name;
        lastParameterCount = size_t(std::distance(params.begin(), params.end()));
        return nullptr;
    }
    std::string lastName;
    size_t lastParameterCount = 99;

private:
    int& deleted_;
};

TEST(KRComponentFactory, TheLastReleaseDeletesTheFactoryOnce)
{
    int deleted = 0;
    auto* factory = new CountedFactory(deleted);
    factory->addReference();
    factory->release();
    EXPECT_EQ(deleted, 0);
    factory->release();
    EXPECT_EQ(deleted, 1);
}

TEST(KRComponentFactory, InstantiateWithDefaultsPassesAnEmptyParameterMap)
{
    int deleted = 0;
    auto* factory = new CountedFactory(deleted);
    EXPECT_EQ(kl::KRComponentFactory::instantiateWithDefaults(factory, "board.uart", nullptr), nullptr);
    EXPECT_EQ(factory->lastName, "board.uart");
    EXPECT_EQ(factory->lastParameterCount, 0u);
    factory->release();
    EXPECT_EQ(deleted, 1);
}

} // namespace
