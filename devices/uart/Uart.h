#pragma once

#include "devices/kit/GeneratedRegisterDevice.h"
#include "devices/uart/UartCommands.h"
#include "devices/uart/UartFifo.h"
#include "devices/uart/UartHostIO.h"
#include "devices/uart/UartTrace.h"
#include "gen/ComponentTypesPeripherals.h"
#include "gen/GeneratedPorts.h"
#include "runtime/services/BaseCheckpoint.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace IoT_Halvane_48_NMS {

// The board's serial port: data, status, divisor, line-control, control, FIFO-level and interrupt
// registers over a receive and a transmit FIFO; characters move one per character period of the baud
// clock (or at once with `untimed_fifos`), out to the terminal on `serial_out` and an output file, in
// from the terminal or an input file.
class Component__KX201_Uart : public dev::GeneratedRegisterDevice<gen::types::kKX201_Uart> {
public:
    // Checkpoint stream "root" of the UART.
    class KX201_UartCP : public cp::BaseCheckpoint {
    public:
        KX201_UartCP(eslapi::CAInterface* owner, Component__KX201_Uart* component)
            : BaseCheckpoint(owner), component_(component)
        {
        }
        ~KX201_UartCP() override;
        void serializeState(cp::StreamInterface* store, int32_t mode) override;

    private:
        Component__KX201_Uart* component_;
    };

    // Flag register bits.
    enum Flag : uint32_t {
        kClearToSend = 1u << 0,
        kBusy = 1u << 3,
        kReceiveEmpty = 1u << 4,
        kTransmitFull = 1u << 5,
        kReceiveFull = 1u << 6,
        kTransmitEmpty = 1u << 7,
    };
    // Raw interrupt bits.
    enum Interrupt : uint32_t {
        kClearToSendChange = 1u << 1,
        kReceiveInterrupt = 1u << 4,
        kTransmitInterrupt = 1u << 5,
        kReceiveTimeout = 1u << 6,
        kOverrunInterrupt = 1u << 10,
    };

    Component__KX201_Uart(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~Component__KX201_Uart() override;

    void serialize(const char* name, cp::SerializationInterface* serializer) override;

    uint32_t readRegister(uint32_t offset, const dev::RegisterRow* row) override;
    void writeRegister(uint32_t offset, const dev::RegisterRow* row, uint32_t value) override;
    uint32_t debugReadRegister(uint32_t offset, const dev::RegisterRow& row) override;
    // The registers are the model's own fields, not the bank's: the quiet read is the debugger's read.
    uint32_t peekRegister(uint32_t offset, const dev::RegisterRow* row) override;

    // Where the line buffer's text goes when a DC4 ends it with `enable_dc4` set: the command interpreter,
    // unless replaced.
    using CommandHandler = std::function<void(const std::string& command)>;
    void setCommandHandler(CommandHandler handler) { commandHandler_ = std::move(handler); }

    // The port the debug object connects to (its simShutdown ends the simulation).
    kl::VEXIProtocol& debugInterfacePort() { return debugPort_; }
    // The checkpoint object, from init to terminate.
    KX201_UartCP* checkpoint() const { return checkpoint_.get(); }
    dev::UartTrace& trace() { return trace_; }
    dev::UartCommands& commands() { return *commands_; }
    const dev::UartHostIO& hostIO() const { return hostIO_; }
    uint64_t ticks() const { return ticks_; }
    uint32_t fifoDepth() const { return depth_; }

protected:
    void modelInit() override;
    void modelReset(int32_t level) override;
    void modelTerminate() override;

private:
    uint32_t readData();
    void writeData(uint32_t value);
    void writeLineControl(uint32_t value);
    void writeControl(uint32_t value);
    void divisorUpdate();
    // The divider's rate from IBRD (not 0) and FBRD: one tick per bit.
    void setBaudRate(uint16_t ibrd, uint8_t fbrd);
    void flushFifos();
    void evaluateInterrupt();
    uint32_t characterStep();
    uint32_t timerExpired();
    uint32_t characterBits() const { return dataBits_ + stopBits_ + 1; }
    uint16_t nextReceived(bool& fromFile);
    void transmitted(uint8_t character);
    void outputBookkeeping(uint8_t character, bool overflow);
    void resetHostSide();
    void restoreInput(const dev::UartHostIO::ReadPosition& input);

    // Checkpoint stream "root": its values are read whole and checked before any is applied.
    struct CheckpointState;
    CheckpointState checkpointState() const;
    void describeCheckpoint(CheckpointState& state, cp::SerializationInterface* s, bool withTimer);
    void serializeTimer(cp::SerializationInterface* s);
    void checkCheckpoint(const CheckpointState& state);
    void applyCheckpoint(const CheckpointState& state);

    uint8_t signalsGet();
    void signalsSet(uint8_t signals);
    // Reads the terminal's signals and writes them back with RTS (bit 5) as given.
    void driveReadyToReceive(bool ready);

    uint64_t integerParameter(const gen::ParameterIdRow& id) const;
    const std::string& textParameter(const gen::ParameterIdRow& id) const;
    void followShutdownTag();
    dev::UartCommands::Hooks commandHooks();
    void wireChildren();

    // Ports: published, and the internal ones towards the children.
    PVBus_1F pvbus_;
    SerialData_1F serialOut_;
    ClockSignal_1F clkInRef_;
    Signal_1F intr_;
    TimerCallback_1F timerCallback_;
    TimerControl_1F timerControl_;
    ClockRateControl_1F rateControl_;
    ClockSignal_1F dividedClock_;

    // Registers and model state.
    uint8_t lcrH_ = 0;
    uint32_t ris_ = 0;
    uint32_t imsc_ = 0;
    uint16_t fr_ = 0;
    uint16_t ibrd_ = 0;
    uint8_t fbrd_ = 0;
    uint16_t ifls_ = 0;
    uint16_t cr_ = 0;
    uint16_t lastReceived_ = 0;
    uint8_t dataBits_ = 8;
    uint8_t stopBits_ = 1;
    uint32_t receiveLevel_ = 0;
    uint32_t transmitLevel_ = 0;
    uint32_t levels_[8] = {};
    bool fifoEnabled_ = false;
    bool enabled_ = false;
    bool transmitEnabled_ = false;
    bool receiveEnabled_ = false;
    uint16_t overrun_ = 0;
    uint16_t pendingOverrun_ = 0;
    bool readyToReceive_ = true;
    bool interruptAsserted_ = false;
    uint32_t lastData_ = 0;
    uint64_t ticks_ = 0;
    uint32_t depth_ = 16;
    uint32_t periphId2_ = 0;
    bool vrex_ = false;
    dev::UartFifo receive_;
    dev::UartFifo transmit_;

    // Host side.
    dev::UartHostIO hostIO_;
    dev::UartTrace trace_;
    dev::UartLineBuffer lineBuffer_;
    dev::UartTextMatcher tag_;
    std::string tagParameterSeen_;
    CommandHandler commandHandler_;
    std::unique_ptr<dev::UartCommands> commands_;
    std::unique_ptr<KX201_UartCP> checkpoint_;
};

} // namespace IoT_Halvane_48_NMS
