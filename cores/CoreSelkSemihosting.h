#pragma once

#include "cores/CoreSelkOwner.h"
#include "cores/Semihosting.h"

#include <cstdint>
#include <vector>

namespace selk::r0master {
class SelkInstanceSemihosting;
}

namespace tavcores {

// A core's semihosting on its instance: console output goes to the debug interface's application
// output in place of the host's console when a client there takes it, and to the output event;
// console input comes from debugger clients while one asks or their data wait, else from stdin;
// each call is offered to the call-extension clients.
class CoreSelkSemihosting : public CoreSelkAddOn, public SemihostClient {
public:
    explicit CoreSelkSemihosting(CoreSelkOwner& owner);
    ~CoreSelkSemihosting() override;

    bool offer(uint32_t operation, uint32_t parameter, uint32_t& value) override;
    bool takesOutput(uint32_t stream, const uint8_t* data, size_t length) override;
    void output(uint32_t stream, const uint8_t* data, size_t length) override;
    bool input(uint32_t length, bool raw, std::vector<uint8_t>& bytes) override;

private:
    CoreSelkOwner& owner_;
    selk::r0master::SelkInstanceSemihosting& semihosting_;
};

} // namespace tavcores
