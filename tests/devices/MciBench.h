/*
 * Builds a complete bench for one test: a temporary image file, a card over it and an interface
 * wired to that card, with helpers that work at register level. A command travels from `command()`
 * over the rig's bus into the interface and across the `mmc` link to the card; data comes back
 * through the FIFO register and is compared with the file by `imageWord()`. The constructor
 * connects the ports before it initialises and resets both devices, the card first. `select()`
 * brings the card to TRANSFER, which the data commands build on.
 */
#pragma once

// The card interface on the device bench: a bus master on `pvbus`, both interrupt outputs recorded and
// a real card over an image file on `mmc_m`.
#include "tests/devices/GeneratedDeviceRig.h"

#include "devices/mci/Mci.h"
#include "devices/mmc/Mmc.h"
#include "gen/GeneratedComponentTypes.h"
#include "tests/support/PeriodSchedulerContext.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

namespace mcibench {

namespace G = IoT_Halvane_48_NMS;
using MCI = G::Component__KX205_MCI;
using MMC = G::Component__MMC;

constexpr uint32_t kEnable = 0x400;
// Bit 6 asks for a response and bit 7 makes it a long one, so 2 in this field is long with no
// response asked for.
constexpr uint32_t kShort = 1 << 6;
constexpr uint32_t kNoResponseLong = 2 << 6;
constexpr uint32_t kLong = 3 << 6;

// `bits({6, 8})` is 0x40 + 0x100 = 0x140. Numbers must be 0 to 31; an empty list gives 0.
inline uint32_t bits(std::initializer_list<int> numbers)
{
    uint32_t value = 0;
    for (int n : numbers)
        value |= 1u << n;
    return value;
}

inline std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The interface and a card over a 64 KiB image whose byte i is (i * 7 + i / 512) mod 256.
struct Bench {
    explicit Bench(const char* fifoDepth = "16")
    {
        char pattern[] = "/tmp/mci_test_XXXXXX";
        dir = mkdtemp(pattern);
        image = dir + "/card.img";
        std::string bytes(64 << 10, '\0');
        // `i * 7` alone repeats every 256 bytes and would make all blocks equal. The block number
        // tells them apart: byte 0 is 0, byte 512 is 3584 + 1, which is 1 mod 256.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7 + i / 512);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the card opens it.
        std::ofstream(image, std::ios::binary) << bytes;

        kl::Params cardParams;
        cardParams.setText("p_mmc_file", image);
        kl::ComponentFactory* factory = G::MMC_GetFactory();
        card.reset(static_cast<MMC*>(factory->instantiate("board.soc:msd_mmc", &context, cardParams)));
        factory->release();
        // The card is not part of the rig, so the bench drives its init, reset and terminate
        // through this port.
        cardControl.connect(card->findPort("$control"));

        kl::Params params;
        params.setText("kx205_fifo_depth", fifoDepth);
        rig = std::make_unique<devbench::GeneratedDeviceRig<MCI>>(G::KX205_MCI_GetFactory(), params, "pvbus", 0x1000,
                                                                  &context, "board.soc:msd_config");
        EXPECT_TRUE(rig->device->findPort("mmc_m")->connect(card->findPort("mmc")));
        // Attached before init and reset, so a signal sent during either would be recorded.
        for (unsigned n = 0; n < 2; ++n)
            EXPECT_TRUE(outputs[n].attach(*rig->device->findPort("MCIINTR", static_cast<int>(n))));
        cardControl.init();
        cardControl.reset(0);
        rig->init();
        rig->reset();
    }
    ~Bench()
    {
        // The rig goes first, while the card it is connected to and the recorders on its outputs
        // still exist. The directory goes last, after the card has been destroyed.
        rig.reset();
        cardControl.terminate();
        cardControl.kl::Port::disconnect(card->findPort("$control"));
        card.reset();
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    uint32_t read(uint32_t offset) { return rig->bus->read32(offset); }
    void write(uint32_t offset, uint32_t value) { EXPECT_TRUE(rig->bus->write32(offset, value)); }
    void command(uint32_t index, uint32_t argument, uint32_t response)
    {
        // The argument goes first because writing the command register sends the command. `index`
        // must stay below 64 to keep clear of the response bits: command 17 with a short response
        // is written as 0x451.
        write(MCI::MCIArgument, argument);
        write(MCI::MCICommand, index | response | kEnable);
    }
    // The card selected with RCA 0x1234, in TRANSFER.
    void select()
    {
        // The address sits in the upper 16 bits of the argument. Command 3 assigns it and command
        // 7 selects the card by it; the clear then removes the flags these two left.
        command(3, 0x12340000, kShort);
        command(7, 0x12340000, kShort);
        write(MCI::MCIClear, 0x7FF);
        ASSERT_EQ(card->state(), MMC::TRANSFER);
    }
    // A 512-byte read enabled and started at card byte address `address`.
    void startRead(uint32_t address, uint32_t length = 512)
    {
        // The command comes last because the card hands over its block while handling it, and the
        // interface should be enabled by then. `length` sets the data counter alone and may differ
        // from the card's block size.
        write(MCI::MCIDataLength, length);
        write(MCI::MCIDataCtrl, 3);
        command(17, address, kShort);
    }
    uint32_t imageWord(uint32_t byte) const
    {
        // Reads the file anew at each call and puts the lowest address in the lowest byte: bytes
        // 0, 7, 14, 21 give 0x150E0700. The cast to `uint8_t` prevents sign extension. `byte + 3`
        // must lie inside the image.
        const std::string bytes = contents(image);
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i)
            word |= uint32_t{static_cast<uint8_t>(bytes[byte + i])} << (8 * i);
        return word;
    }

    std::string dir;
    std::string image;
    testsupport::PeriodSchedulerContext context;
    std::unique_ptr<MMC> card;
    kl::KLControlProtocol cardControl;
    std::unique_ptr<devbench::GeneratedDeviceRig<MCI>> rig;
    devbench::SignalRecorder outputs[2];
};

} // namespace mcibench
