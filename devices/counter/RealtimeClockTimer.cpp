/*
 * Runs a one-shot tick timer against the host's monotonic clock. set turns ticks into a deadline
 * in nanoseconds and queues it for a worker thread, which sleeps until then and raises an
 * asynchronous signal; expired then calls the owner, whose answer may start the next interval. The
 * worker touches only the queue, the signal and expiredSequence_, so the remaining fields need no
 * lock. Sequence numbers tell a current expiry from one whose deadline has been replaced.
 */
#include "devices/counter/RealtimeClockTimer.h"

#include "devices/RealtimeClockTimerDescription.h"
#include "runtime/BuildVersion.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

namespace {

constexpr double kNanosecondsPerSecond = 1e9;
// 100 MHz, which makes a tick exactly 10 ns.
constexpr uint64_t kDefaultFrequency = 100000000;
// The largest signed 64-bit value as a double: about 292 years.
constexpr double kLongestInterval = 9.223372036854776e18;

const char* const kAccuracyWarning = "%s: accuracy problem - frequency should be a divisor of 10^9\n";

} // namespace

RealtimeClockTimerVEXI::RealtimeClockTimerVEXI(const std::string& name, kl::SimulationContext* context)
    : kr::VEXIInterface(name, context)
{
    eslapi::copyTextField(features_.targetName, "RealtimeClockTimer");
    eslapi::copyTextField(features_.targetVersion, TOLVEX_RELEASE_VERSION_TEXT);
}

RealtimeClockTimerVEXI::~RealtimeClockTimerVEXI() = default;

RealtimeClockTimer::RealtimeClockTimer(const std::string& instanceName, kl::SimulationContext* context)
    : kl::Component(instanceName, context), vexi_(std::make_unique<RealtimeClockTimerVEXI>(getName(), context)),
      async_signal_handler(childInstanceName("async_signal_handler"), context)
{
    publishPeerPort("set_frequency", &set_frequency_);
    publishPeerPort("timer_control", &timer_control_);
    publishPeerPort("timer_callback", &timer_callback_);
    kl::bindMemberBehaviour<&RealtimeClockTimer::setFrequency>(set_frequency_.setValue, this);
    kl::bindMemberBehaviour<&RealtimeClockTimer::cancel>(timer_control_.cancel, this);
    kl::bindMemberBehaviour<&RealtimeClockTimer::set>(timer_control_.set, this);
    kl::bindMemberBehaviour<&RealtimeClockTimer::isSet>(timer_control_.isSet, this);
    kl::bindMemberBehaviour<&RealtimeClockTimer::remaining>(timer_control_.remaining, this);
    kl::bindMemberBehaviour<&RealtimeClockTimer::expired>(async_signal_handler.asyncCallback().signal, this);
    kl::bindMemberBehaviour<&RealtimeClockTimer::init>(controlPort().init, this);
    kl::bindMemberBehaviour<&RealtimeClockTimer::terminate>(controlPort().terminate, this);
    kl::bindMemberBehaviour<&kl::Component::populateVEXIMap>(controlPort().populateVEXIMap,
                                                             static_cast<kl::Component*>(this));
    addVEXIInterface("", vexi_->ObtainInterface(eslapi::VEXI::IFNAME(), eslapi::VEXI::IFREVISION(), nullptr));
}

RealtimeClockTimer::~RealtimeClockTimer()
{
    // The worker uses the queue and the signal, so it must have ended before the members go;
    // destroying a joinable std::thread would also end the program.
    stopWorker();
    removeVEXIInterface("");
}

void RealtimeClockTimer::setFrequency(uint64_t hz)
{
    frequency_ = hz;
    ticksPerNanosecond_ = static_cast<double>(hz) / kNanosecondsPerSecond;
}

void RealtimeClockTimer::set(uint64_t ticks)
{
    // Zero means that no frequency was chosen. It must be replaced here because the next test
    // divides by it.
    if (frequency_ == 0)
        setFrequency(kDefaultFrequency);
    // 100 MHz divides 10^9 and passes. 24 MHz leaves 16000000 and warns, and so does any frequency
    // above 10^9. The timer is started all the same.
    if (1000000000u % frequency_ != 0)
        messagef(0, kAccuracyWarning, getHierarchicalName().c_str());
    ticksPerNanosecond_ = static_cast<double>(frequency_) / kNanosecondsPerSecond;
    // 500 ticks at 100 MHz are 500 / 0.1 = 5000 ns.
    double interval = static_cast<double>(ticks) / ticksPerNanosecond_;
    if (interval > kLongestInterval)
        interval = kLongestInterval;
    startTime_ = hostMonotonicNanoseconds();
    ticks_ = ticks;
    deadline_ = startTime_ + interval;
    armed_ = true;
    TimedCommand command;
    command.kind = TimedCommand::SetDeadline;
    command.time = deadline_;
    // The new number makes an expiry still on its way for the previous deadline stale, so expired
    // drops it.
    command.sequence = ++sequence_;
    // The queue holds one command, so this replaces one the worker has not fetched yet; the latest
    // command is the one that counts.
    queue_.push(command);
    if (!workerStarted_) {
        workerStarted_ = true;
        worker_ = std::thread(&RealtimeClockTimer::threadMain, this);
    }
}

void RealtimeClockTimer::cancel()
{
    if (!armed_)
        return;
    // Cleared at once, without waiting for the worker: a signal already raised then finds the
    // timer unarmed and is ignored.
    armed_ = false;
    TimedCommand command;
    command.kind = TimedCommand::Cancel;
    queue_.push(command);
}

bool RealtimeClockTimer::isSet()
{
    return armed_;
}

uint64_t RealtimeClockTimer::remaining()
{
    if (!armed_)
        return 0;
    // Counted from the start rather than back from the deadline: the deadline of a long interval is
    // limited, and a double of that size would lose thousands of ticks, while a counter that counts the
    // complement of these ticks needs every one.
    const double elapsed = hostMonotonicNanoseconds() - startTime_;
    // Only whole nanoseconds and whole ticks count as passed. With 500 ticks at 100 MHz, 1234.9 ns
    // give 1234 * 0.1 = 123.4, so 500 - 123 = 377 remain.
    const double passed =
        elapsed <= 0.0 ? 0.0 : static_cast<double>(static_cast<uint64_t>(elapsed)) * ticksPerNanosecond_;
    if (passed >= static_cast<double>(ticks_))
        return 0;
    return ticks_ - static_cast<uint64_t>(passed);
}

void RealtimeClockTimer::expired()
{
    if (!armed_)
        return;
    // The worker saw an earlier deadline pass, one that a later set replaced: not this interval's end.
    if (expiredSequence_.load(std::memory_order_acquire) != sequence_)
        return;
    // Disarmed before the callback, so the owner sees an idle timer there and may set it again
    // itself.
    armed_ = false;
    // The owner's answer is the length of the next interval in ticks; 0 starts none.
    const uint64_t next = timer_callback_.signal();
    if (next != 0)
        timer_control_.set(next);
}

void RealtimeClockTimer::init()
{
    frequency_ = 0;
    ticksPerNanosecond_ = 0.0;
}

void RealtimeClockTimer::terminate()
{
    timer_control_.cancel();
    stopWorker();
}

void RealtimeClockTimer::stopWorker()
{
    // Exit may push out a pending command, which no longer matters. With no worker running,
    // nothing is joined, so a second call after terminate does no harm.
    TimedCommand command;
    command.kind = TimedCommand::Exit;
    queue_.push(command);
    if (worker_.joinable())
        worker_.join();
    worker_ = std::thread();
}

void RealtimeClockTimer::threadMain()
{
    double deadline = 0.0;
    uint64_t sequence = 0;
    for (;;) {
        // A deadline of 0.0 means that none is pending, so the worker sleeps until a command
        // comes.
        const TimedCommand command = deadline == 0.0 ? queue_.pop() : queue_.popUntil(deadline);
        switch (command.kind) {
        case TimedCommand::SetDeadline:
            deadline = command.time;
            sequence = command.sequence;
            break;
        case TimedCommand::Cancel: deadline = 0.0; break;
        case TimedCommand::Fire:
            // Stored before the signal is raised, with release order to match the acquire in
            // expired, so that the handler reads the number of this expiry.
            expiredSequence_.store(sequence, std::memory_order_release);
            async_signal_handler.asyncControl().signal();
            deadline = 0.0;
            break;
        case TimedCommand::Exit: return;
        }
    }
}

RealtimeClockTimerComponentFactory::RealtimeClockTimerComponentFactory()
{
    addComponentInfo(realtimeClockTimerDescription().entry(), "");
}

kl::ComponentBase* RealtimeClockTimerComponentFactory::instantiate(const std::string& instanceName,
                                                                   kl::SimulationContext* context, const kl::Params&)
{
    return new RealtimeClockTimer(instanceName, context);
}

RealtimeClockTimerComponentFactory* RealtimeClockTimer_GetFactory()
{
    return new RealtimeClockTimerComponentFactory();
}
