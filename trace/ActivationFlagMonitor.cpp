#include "trace/ActivationFlagMonitor.h"

ActivationFlagMonitor::MonitorEntry::MonitorEntry(ActivationFlagMonitor* monitor, ActivationFlag* flag, bool expected)
    : monitor_(monitor), flag_(flag), expected_(expected)
{
    if (flag_)
        flag_->observers().append(this);
}

ActivationFlagMonitor::MonitorEntry::~MonitorEntry()
{
    if (flag_) {
        flag_->observers().remove(this);
        if (matches())
            --monitor_->matches_;
    }
    unlink();
}

void ActivationFlagMonitor::MonitorEntry::flagChanged(bool value)
{
    if (value == expected_)
        ++monitor_->matches_;
    else
        --monitor_->matches_;
    monitor_->update();
}

void ActivationFlagMonitor::MonitorEntry::flagDestroyed()
{
    ActivationFlagMonitor* monitor = monitor_;
    if (matches())
        --monitor->matches_;
    // The dying flag's walk must not see this entry leave its list.
    flag_ = nullptr;
    delete this;
    monitor->update();
}

ActivationFlagMonitor::ActivationFlagMonitor() : ActivationFlag(false), sentinel_(this, nullptr, false)
{
}

ActivationFlagMonitor::ActivationFlagMonitor(ActivationFlag* flag, bool expected) : ActivationFlagMonitor()
{
    if (flag)
        watch(flag, expected);
}

ActivationFlagMonitor::ActivationFlagMonitor(const ActivationFlagMonitor& other) : ActivationFlagMonitor()
{
    copyEntries(other);
    update();
}

ActivationFlagMonitor& ActivationFlagMonitor::operator=(const ActivationFlagMonitor& other)
{
    if (this == &other)
        return *this;
    deleteEntries();
    copyEntries(other);
    update();
    return *this;
}

ActivationFlagMonitor::~ActivationFlagMonitor()
{
    deleteEntries();
}

ActivationFlagMonitor::MonitorEntry* ActivationFlagMonitor::watch(ActivationFlag* flag, bool expected)
{
    if (!flag)
        return nullptr;
    auto* entry = new MonitorEntry(this, flag, expected);
    entry->linkBefore(&sentinel_);
    if (bool(*flag) == expected)
        ++matches_;
    update();
    return entry;
}

void ActivationFlagMonitor::unwatch(ActivationFlag* flag)
{
    if (!flag)
        return;
    MonitorEntry* entry = sentinel_.next();
    while (entry != &sentinel_) {
        MonitorEntry* next = entry->next();
        if (entry->flag() == flag) {
            delete entry;
            update();
        }
        entry = next;
    }
}

void ActivationFlagMonitor::removeEntry(MonitorEntry* entry)
{
    if (!entry)
        return;
    delete entry;
    update();
}

void ActivationFlagMonitor::clear()
{
    deleteEntries();
    update();
}

void ActivationFlagMonitor::update()
{
    set(matches_ != 0);
}

void ActivationFlagMonitor::deleteEntries()
{
    while (sentinel_.next() != &sentinel_)
        delete sentinel_.next();
}

void ActivationFlagMonitor::copyEntries(const ActivationFlagMonitor& other)
{
    for (MonitorEntry* entry = other.sentinel_.next(); entry != &other.sentinel_; entry = entry->next()) {
        auto* copy = new MonitorEntry(this, entry->flag(), entry->expected());
        copy->linkBefore(&sentinel_);
        if (bool(*entry->flag()) == entry->expected())
            ++matches_;
    }
}
