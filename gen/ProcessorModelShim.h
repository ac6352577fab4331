#pragma once

// The only code that touches the processor-model library: loads it once per process, checks its
// version against the release version and wraps its model factories as ordinary component factories.
// Every failure throws std::runtime_error with the text the library or the loader gave.
#include "gen/ProcessorModelLibrary.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/KRComponentFactory.h"
#include "runtime/services/HostLibraries.h"

#include <cstdint>
#include <string>

// The library handle, loading the library on first use; a failed load is tried again next time.
kl::LibraryHandle loadProcessorModelLibrary();

class ShimFactory : public kl::KRComponentFactory {
public:
    // A fresh library factory of the named model; the library itself is loaded once.
    static ShimFactory* create(const std::string& modelName);

    // Owns the library factory and copies its records, each under its target info's instance name.
    explicit ShimFactory(processor_model::LibraryFactory* wrappedFactory);
    ~ShimFactory() override;
    ShimFactory(const ShimFactory&) = delete;
    ShimFactory& operator=(const ShimFactory&) = delete;

    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override;

private:
    processor_model::LibraryFactory* wrapped_;
};

// The creator of the board's processor cluster, model "TAV_Pellix-K2MPx4".
ShimFactory* createTAV_Pellix_K2MPx4Factory();
