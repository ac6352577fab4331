#include "runtime/clocks/ClockDivider.h"

#include "debug/VEXITraceStub.h"
#include "runtime/clocks/ClockTicks.h"
#include "runtime/core/Params.h"
#include "trace/KLEventClass.h"

#include <cstdint>
#include <limits>
#include <ostream>

namespace kl {

namespace {

constexpr uint32_t kUnsignedField = 0;
constexpr uint32_t kBooleanField = 2;

const char kTimeField[] = "current_time_in_simulator_ticks";
const char kTimeDescription[] = "The current time in simulator ticks (and not clock ticks).";

const char kZeroByZero[] = "%s: ClockDivider::setRate(mul=0, div=0): mul=0 and div=0 is undefined and is not "
                           "supported. Generating 0 Hz clock.\n";
const char kDivideByZero[] = "%s: ClockDivider::setRate(mul=%llu, div=0): div=0 implies inifinite frequency which "
                             "is not supported. Generating 0 Hz clock.\n";

// One event with the values in field order, to every event class of an active source.
template <class... Values>
void emitEvent(EventSourceBase& source, Values... values)
{
    if (!source.isActive())
        return;
    source.countEvent();
    const auto& classes = source.eventClasses();
    const size_t count = classes.size();
    for (size_t i = 0; i < count; ++i) {
        KLEventClass* eventClass = classes[i];
        source.beginEventRecord(eventClass);
        (source.appendField(values), ...);
        source.deliverEventRecord(eventClass);
    }
    source.endEmit();
}

uint64_t readRateParameter(const Params& params, const char* name)
{
    uint64_t value = 1;
    params[name].get(value);
    return value;
}

} // namespace

ClockRateControl::ClockRateControl()
{
    KL_CLOCK_RATE_CONTROL_ROWS(TOLVEX_PORT_ADD, _);
}

ClockRateControl::~ClockRateControl() = default;

void clock_trace_sources_t::rate_t::defineEvent()
{
    setName("rate");
    setDescription("Notify when the rate of a ClockDivider has been changed.");
    addField(kTimeField, kTimeDescription, kUnsignedField, 8, 0);
    addField("mul", "Frequency Multiplier", kUnsignedField, 8, 0);
    addField("div", "Frequency Divider", kUnsignedField, 8, 0);
}

void clock_trace_sources_t::frequency_base_t::defineEvent()
{
    setName("frequency");
    setDescription("Notify when changes of frequency occur.");
    addField(kTimeField, kTimeDescription, kUnsignedField, 8, 0);
    addField("input_frequency_Hz", "The input frequency for this clock source (truncated to an integer).",
             kUnsignedField, 8, 0);
    addField("output_frequency_Hz", "The output frequency of this clock source (truncated to an integer).",
             kUnsignedField, 8, 0);
    addField("known_invalid_frequency",
             "The input frequency was known to be invalid and so the output frequency is too.\n"
             "Not all frequency sources will provide information on the validity of the\n"
             "frequency it advertises.",
             kBooleanField, 1, 0);
}

void clock_trace_sources_t::frequency_t::OnActivationChanged(bool)
{
    if (activationHook)
        activationHook();
}

clock_trace_sources_t::clock_trace_sources_t(Component* component, SimulationContext* context,
                                             v1_scheduler::SchedulerInterfaceForComponents* schedulerInterface)
    : scheduler(schedulerInterface), owner(component)
{
    stub = std::make_unique<kr::VEXITraceStub>(context, "ClockDivider", owner->getHierarchicalName(), owner);
    rate.defineEvent();
    stub->trace().addTraceSource(&rate);
    frequency.defineEvent();
    stub->trace().addTraceSource(&frequency);
}

clock_trace_sources_t::~clock_trace_sources_t() = default;

uint64_t clock_trace_sources_t::now() const
{
    return scheduler != nullptr ? scheduler->getCurrentTime() : 0;
}

void clock_trace_sources_t::emitRate(uint64_t mul, uint64_t div)
{
    if (rate.isActive())
        emitEvent(rate, now(), mul, div);
}

void clock_trace_sources_t::emitFrequency(double input, double output, bool valid)
{
    // The last field carries the valid flag itself, whatever its name says.
    if (frequency.isActive())
        emitEvent(frequency, now(), v1_scheduler::truncateToUint64(input), v1_scheduler::truncateToUint64(output),
                  static_cast<uint8_t>(valid ? 1 : 0));
}

ClockDivider::ClockDivider(const std::string& instanceName, SimulationContext* context, const Params& params)
    : ComponentWithSchedulerAccess(instanceName, context)
{
    publishPeerPort("clk_in", &clkIn_);
    publishPeerPort("clk_out", &clkOut_);
    publishPeerPort("rate", &rate_);

    bindMemberBehaviour<&ClockDivider::attachInput>(clkIn_.setClock, this);
    bindMemberBehaviour<&ClockDivider::outputRate>(clkOut_.rateInHz, this);
    bindMemberBehaviour<&ClockDivider::outputClock>(clkOut_.getClock, this);
    bindMemberBehaviour<&ClockDivider::outputTicks>(clkOut_.currentTicks, this);
    bindMemberBehaviour<&ClockDivider::setRate32>(rate_.set, this);
    bindMemberBehaviour<&ClockDivider::setRate>(rate_.set64, this);
    bindMemberBehaviour<&ClockDivider::outputChanging>(clkOut_.connectionChanging(), this);
    bindMemberBehaviour<&ClockDivider::outputChanged>(clkOut_.connectionChanged(), this);
    bindMemberBehaviour<&ClockDivider::onReset>(controlPort().reset, this);
    bindMemberBehaviour<&ClockDivider::onTerminate>(controlPort().terminate, this);

    // The trace stub also binds "populateVEXIMap", through which the engine finds it.
    traceSources_ = std::make_unique<clock_trace_sources_t>(this, context, scheduler_);
    multiplier_ = std::make_unique<FrequencyMultiplier>(getHierarchicalName(), 1.0);
    multiplier_->setTraceLink(traceSources_.get());
    traceSources_->frequency.activationHook = [this] { multiplier_->emitFrequencyEvent(); };

    setRate(readRateParameter(params, "mul"), readRateParameter(params, "div"));
}

ClockDivider::~ClockDivider()
{
    clkIn_.disconnectAll();
    clkOut_.disconnectAll();
    unbindMemberBehaviour<&ClockDivider::outputChanging>(clkOut_.connectionChanging(), this);
    unbindMemberBehaviour<&ClockDivider::outputChanged>(clkOut_.connectionChanged(), this);
    multiplier_.reset();
    retiredTraceSources_.reset();
    traceSources_.reset();
}

void ClockDivider::setRate(uint64_t mul, uint64_t div)
{
    if (div == 0) {
        if (mul == 0)
            messagef(0, kZeroByZero, getHierarchicalName().c_str());
        else
            messagef(0, kDivideByZero, getHierarchicalName().c_str(), static_cast<unsigned long long>(mul));
        mul = 0;
        div = 1;
    }
    if (traceSources_)
        traceSources_->emitRate(mul, div);
    multiplier_->setRatio(static_cast<double>(mul) / static_cast<double>(div));
}

void ClockDivider::setRate32(uint32_t mul, uint32_t div)
{
    setRate(mul, div);
}

void ClockDivider::attachInput(v1_scheduler::FrequencySource* source)
{
    multiplier_->setSource(source);
}

v1_scheduler::FrequencySource* ClockDivider::outputClock()
{
    // A divider wired before its upstream had a source finds it when a consumer asks.
    if (multiplier_->getFrequency() <= 0.0)
        attachInput(clkIn_.getClock());
    const double frequency = multiplier_->getFrequency();
    if (frequency < 0.0)
        levelStream(0) << "Clock port " << clkIn_.getHierarchicalName()
                       << " is connected to a clock signal of frequency " << frequency << " less than 0Hz" << std::endl;
    return multiplier_.get();
}

double ClockDivider::outputRate()
{
    return multiplier_->getFrequency();
}

uint64_t ClockDivider::outputTicks()
{
    if (scheduler_ == nullptr)
        return 0;
    return schedulerToClockTicks(scheduler_->getCurrentTime(), multiplier_->getFrequency(),
                                 scheduler_->getTickPeriodSeconds());
}

void ClockDivider::outputChanging()
{
    clkOut_.setClock(nullptr);
}

void ClockDivider::outputChanged()
{
    clkOut_.setClock(multiplier_.get());
}

void ClockDivider::onReset(int)
{
    clkOut_.setClock(nullptr);
    clkOut_.setClock(multiplier_.get());
    multiplier_->emitFrequencyEvent();
}

void ClockDivider::onTerminate()
{
    // Consumers may still hold the retired sources; they live until the divider goes.
    if (!traceSources_)
        return;
    retiredTraceSources_ = std::move(traceSources_);
    multiplier_->setTraceLink(nullptr);
}

void ClockDividerFactory::ThisTargetInfo::initialise()
{
    constexpr int64_t kMaximum = static_cast<int64_t>(std::numeric_limits<uint64_t>::max());
    setTypeInfo("ClockDivider",
                "A ClockDivider is a library component that takes a ClockSignal on its input port (which could come "
                "from the output of a MasterClock, or from another ClockDivider), and generates a new ClockSignal "
                "on its output port, representing a clock frequency that is related to the input clock by the "
                "ratio of the multiply and divide parameters.",
                nullptr);
    addIntParameter("mul", 0, kMaximum, 1, false,
                    "Clock Rate Multiplier. This parameter is not exposed via VEXI and can only be set in ZELT");
    addIntParameter("div", 0, kMaximum, 1, false,
                    "Clock Rate Divider. This parameter is not exposed via VEXI and can only be set in ZELT");
}

namespace {

// Built on first use and shared by every divider factory of the process.
const ComponentInfoRecord& dividerComponentInfo()
{
    static ClockDividerFactory::ThisTargetInfo info;
    static const ComponentInfoRecord* record = info.getComponentInfo();
    return *record;
}

} // namespace

ClockDividerFactory::ClockDividerFactory()
{
    addComponentInfo(dividerComponentInfo(), "");
}

ClockDividerFactory::~ClockDividerFactory() = default;

void ClockDividerFactory::release()
{
    delete this;
}

ComponentBase* ClockDividerFactory::instantiate(const std::string& instanceName, SimulationContext* context,
                                                const Params& params)
{
    return new ClockDivider(instanceName, context, params);
}

} // namespace kl
