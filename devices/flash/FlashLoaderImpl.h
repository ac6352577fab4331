#pragma once

#include "debug/VEXIInterface.h"
#include "devices/flash/FlashLoader.h"
#include "gen/GeneratedPorts.h"
#include "runtime/core/Component.h"
#include "runtime/core/KRComponentFactory.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kl {
class Params;
}

// Debug view of the loader: no registers.
class FlashLoaderVEXI : public kr::VEXIInterface {
public:
    explicit FlashLoaderVEXI(kl::SimulationContext* context);
    uint32_t readRegister(uint32_t userValue, void* value, bool doSideEffects) override;
    uint32_t writeRegister(uint32_t userValue, const void* value, bool doSideEffects) override;
};

// Fills the flashes on flash_device0..3 from `fname` when the system is interconnected (again at the
// first reset if that failed) and saves them to `fnameWrite` at terminate. Images are raw, read
// through zlib's gz functions (gzip or plain) and saved gzip-compressed; the devices' images follow
// one another in the file.
class FlashLoaderImpl : public kl::Component, public FlashLoader {
public:
    static constexpr uint32_t kDevices = 4;

    FlashLoaderImpl(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~FlashLoaderImpl() override;

    uint64_t readImageData(uint8_t* buffer, uint64_t n) override;
    uint64_t writeImageData(const uint8_t* buffer, uint64_t n) override;

    // True when data was loaded or nothing was to be loaded.
    bool loadImages();
    void saveImages();
    // "<n> bytes", "<n> kB" or "<n> MB", rounded up.
    static std::string sizeText(uint64_t bytes);

    const std::string& fname() const { return fname_; }
    const std::string& fnameWrite() const { return fnameWrite_; }
    bool loaded() const { return loaded_; }
    FlashLoaderVEXI* debugObject() const { return vexi_.get(); }

private:
    struct GzFile;

    void interconnect();
    void reset(int level);
    void terminate();

    std::unique_ptr<FlashLoaderVEXI> vexi_;
    IoT_Halvane_48_NMS::FlashLoaderPort_1F devices_[kDevices];
    std::string fname_ = "(none)";
    std::string fnameWrite_ = "(none)";
    std::unique_ptr<GzFile> file_;
    bool loaded_ = false;
    bool firstReset_ = true;
};

class FlashLoaderComponentFactory : public kl::KRComponentFactory {
public:
    FlashLoaderComponentFactory();
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override;
};

// A new factory on every call, holding one reference.
kl::ComponentFactory* FlashLoader_GetFactory();
