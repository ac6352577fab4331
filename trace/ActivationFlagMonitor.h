#pragma once

#include "trace/ActivationFlag.h"
#include "trace/LinkedListNode.h"

#include <cstdint>

// Combines several activation flags into one: true while at least one watched flag has
// the value expected of it. A monitor is a flag itself, so monitors can be watched in turn.
class ActivationFlagMonitor : public ActivationFlag {
public:
    // Watches one flag; it goes away by itself when its flag is destroyed.
    class MonitorEntry : public LinkedListNode<MonitorEntry>, public ActivationFlagObserver {
    public:
        MonitorEntry(ActivationFlagMonitor* monitor, ActivationFlag* flag, bool expected);
        // Leaves the flag's observers and the monitor's list; the monitor's value is left as it is.
        ~MonitorEntry() override;

        void flagChanged(bool value) override;
        void flagDestroyed() override;

        ActivationFlag* flag() const { return flag_; }
        bool expected() const { return expected_; }

    private:
        bool matches() const { return flag_ && bool(*flag_) == expected_; }

        ActivationFlagMonitor* monitor_;
        ActivationFlag* flag_;
        bool expected_;
    };

    ActivationFlagMonitor();
    ActivationFlagMonitor(ActivationFlag* flag, bool expected);
    // Watches the same flags with the same expected values, in the same order.
    ActivationFlagMonitor(const ActivationFlagMonitor& other);
    ActivationFlagMonitor& operator=(const ActivationFlagMonitor& other);
    // Its observers are told flagDestroyed.
    ~ActivationFlagMonitor();

    // Null for a missing flag.
    MonitorEntry* watch(ActivationFlag* flag, bool expected);
    // Stops watching every entry of this flag.
    void unwatch(ActivationFlag* flag);
    void removeEntry(MonitorEntry* entry);
    void clear();
    // The value becomes whether any watched flag has its expected value.
    void update();

    uint64_t matchCount() const { return matches_; }

private:
    void deleteEntries();
    void copyEntries(const ActivationFlagMonitor& other);

    uint64_t matches_ = 0;
    MonitorEntry sentinel_;
};
