#pragma once

#include "runtime/clocks/FrequencySourceWithObservers.h"

#include <string>

namespace kl {

class clock_trace_sources_t;

// A frequency that follows its source times a ratio. It is invalid (and 0 Hz) while it has no source
// or the source's frequency is not known to be valid.
class FrequencyMultiplier : public FrequencySourceWithObservers, public v1_scheduler::FrequencyObserver {
public:
    FrequencyMultiplier(std::string name, double ratio);
    // Leaves its source, then tells its own observers that it is gone.
    ~FrequencyMultiplier() override;

    const char* getName() override { return name_.c_str(); }
    double getFrequency() override { return output_; }
    double getValidFrequency() override { return valid_ ? output_ : -1.0; }
    const char* getPathName() override;

    // Recomputes from the stored source; the argument is ignored.
    void notifyFrequencyChanged(v1_scheduler::FrequencySource* source) override;
    void notifyFrequencySourceDestroyed(v1_scheduler::FrequencySource* source) override;

    // Leaves the old source, joins the new one (null detaches) and recomputes.
    void setSource(v1_scheduler::FrequencySource* source);
    void recompute();
    // A ratio different from the current one (NaN counts as different) recomputes the frequency.
    void setRatio(double ratio);
    // The frequency event of the linked trace bundle, when there is one and a source.
    void emitFrequencyEvent();
    void setTraceLink(clock_trace_sources_t* link) { traceLink_ = link; }

    v1_scheduler::FrequencySource* source() const { return source_; }
    double ratio() const { return ratio_; }
    double inputFrequency() const { return input_; }
    bool isValid() const { return valid_; }

private:
    std::string name_;
    std::string pathName_;
    v1_scheduler::FrequencySource* source_ = nullptr;
    double output_ = 0.0;
    double ratio_;
    double input_ = 0.0;
    clock_trace_sources_t* traceLink_ = nullptr;
    bool valid_ = false;
};

} // namespace kl
