#pragma once

#include "runtime/core/SchedulerInterfaceForComponents.h"

#include <set>
#include <string>

namespace kl {

// A frequency source that keeps its observers (not owned) and tells them of changes. An observer may
// remove itself or any other observer while it is being notified.
class FrequencySourceWithObservers : public v1_scheduler::FrequencySource {
public:
    FrequencySourceWithObservers() = default;
    // Tells every observer still registered that the source is gone.
    ~FrequencySourceWithObservers() override;
    FrequencySourceWithObservers(const FrequencySourceWithObservers&) = delete;
    FrequencySourceWithObservers& operator=(const FrequencySourceWithObservers&) = delete;

    void addObserver(v1_scheduler::FrequencyObserver* observer) override;
    void removeObserver(v1_scheduler::FrequencyObserver* observer) override;
    void notifyObservers() override;

    size_t observerCount() const { return observers_.size(); }

protected:
    // Run by the most derived destructor, while the source still answers its virtual operations.
    void releaseObservers();

private:
    using ObserverSet = std::set<v1_scheduler::FrequencyObserver*>;

    ObserverSet observers_;
    // The next observer to be notified by the walk in progress.
    ObserverSet::iterator cursor_ = observers_.end();
    bool destroying_ = false;
};

// The root of a clock tree: always 1 Hz.
class FrequencyConstant1Hz : public FrequencySourceWithObservers {
public:
    explicit FrequencyConstant1Hz(std::string name) : name_(std::move(name)) {}
    ~FrequencyConstant1Hz() override;

    const char* getName() override { return name_.c_str(); }
    double getFrequency() override { return 1.0; }
    const char* getPathName() override { return getName(); }

private:
    std::string name_;
};

} // namespace kl
