// Register accesses from the input drive the card interface, in front of a real card over a small
// image: any width, offset, value and debug flag, as target software or a debugger could send them.
#include "bus/AddressMapControl.h"
#include "bus/BusMaster.h"
#include "bus/TransactionMasterControl.h"
#include "bus/decoder/BusDecoder.h"
#include "devices/mci/Mci.h"
#include "devices/mmc/Mmc.h"
#include "gen/GeneratedComponentTypes.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "tests/support/PeriodSchedulerContext.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

namespace G = IoT_Halvane_48_NMS;
constexpr uint64_t kBase = 0x4040'0000;
constexpr uint32_t kImageBytes = 16 << 10;

struct World {
    World()
    {
        char pattern[] = "/tmp/card_fuzz_XXXXXX";
        const int fd = mkstemp(pattern);
        image = pattern;
        if (fd < 0 || ftruncate(fd, kImageBytes) != 0)
            std::abort();
        close(fd);
        kl::Params params;
        params.setText("p_mmc_file", image);
        kl::ComponentFactory* factory = G::MMC_GetFactory();
        card.reset(static_cast<G::Component__MMC*>(factory->instantiate("fuzz.soc:msd_mmc", &context, params)));
        factory->release();
        factory = G::KX205_MCI_GetFactory();
        mci.reset(
            static_cast<G::Component__KX205_MCI*>(factory->instantiate("fuzz.soc:msd_config", &context, kl::Params())));
        factory->release();
        cardControl.connect(card->findPort("$control"));
        mciControl.connect(mci->findPort("$control"));
        mci->findPort("mmc_m")->connect(card->findPort("mmc"));
        cardControl.init();
        mciControl.init();
        // The card holds the image open; no file is left behind.
        unlink(image.c_str());
        map.connect(&decoder.controlPortRange());
        static_cast<kl::Port*>(map.mapRange(kBase, kBase + 0xFFF, 0, 0xFFF))->connect(mci->findPort("pvbus"));
        control.connect(&master.control);
        master.pvbus_m.connect(&decoder.slavePort());
        generator = control.createTransactionGenerator();
    }

    std::string image;
    testsupport::PeriodSchedulerContext context;
    std::unique_ptr<G::Component__MMC> card;
    std::unique_ptr<G::Component__KX205_MCI> mci;
    kl::KLControlProtocol cardControl;
    kl::KLControlProtocol mciControl;
    pv::BusDecoder decoder{"fuzz:bus", nullptr};
    pv::AddressMapControl map;
    pv::BusMasterImpl master{"fuzz:cpu_bus", nullptr};
    pv::TransactionMasterControl control;
    pv::TransactionGenerator* generator = nullptr;
};

World& world()
{
    static World* made = new World();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    // Each run starts from reset, so runs do not depend on each other.
    w.cardControl.reset(0);
    w.mciControl.reset(0);
    // Seven bytes an access: flags (write, debug, width), offset (two bytes), value (four bytes).
    for (size_t at = 0; at + 7 <= size; at += 7) {
        const uint8_t flags = data[at];
        const uint64_t offset = (data[at + 1] | uint64_t{data[at + 2]} << 8) & 0xFFF;
        uint64_t value =
            data[at + 3] | uint64_t{data[at + 4]} << 8 | uint64_t{data[at + 5]} << 16 | uint64_t{data[at + 6]} << 24;
        const int32_t width = (flags >> 2) & 3;
        const bool debug = (flags & 2) != 0;
        uint8_t responses[8] = {};
        if (flags & 1)
            w.generator->write(kBase + offset, width, &value, debug, responses);
        else
            w.generator->read(kBase + offset, width, &value, debug, responses);
    }
    return 0;
}
