#pragma once

#include <cstdint>
#include <vector>

// Watches an ActivationFlag.
class ActivationFlagObserver {
public:
    virtual void flagChanged(bool value) = 0;
    virtual void flagDestroyed() = 0;
    virtual ~ActivationFlagObserver() {}
};

// The observers of one flag: the first four slots inline, the rest in an overflow
// array. Observers may add or remove observers while a notification walks the list.
class ActivationFlagObserverList {
public:
    void append(ActivationFlagObserver* observer);
    // False when the observer is not listed.
    bool remove(ActivationFlagObserver* observer);
    // Calls notice on every observer, including those appended during the walk.
    template <typename Notice>
    void notify(Notice notice);

    uint64_t size() const { return count_; }

private:
    static constexpr uint64_t kInlineSlots = 4;

    ActivationFlagObserver*& slot(uint64_t i) { return i < kInlineSlots ? inline_[i] : overflow_[i - kInlineSlots]; }
    void shrink();
    void compact();

    uint64_t count_ = 0;
    ActivationFlagObserver* inline_[kInlineSlots] = {};
    std::vector<ActivationFlagObserver*> overflow_;
    uint32_t depth_ = 0;
};

// A boolean that others can watch; a trace source keeps one that is true while
// anybody consumes its events.
class ActivationFlag {
public:
    explicit ActivationFlag(bool value);
    // Observers are told flagDestroyed.
    ~ActivationFlag();
    ActivationFlag(const ActivationFlag&) = delete;
    ActivationFlag& operator=(const ActivationFlag&) = delete;

    // Notifies the observers only when the value changes.
    void set(bool value);
    ActivationFlag& operator=(bool value);
    operator bool() const { return value_; }

    ActivationFlagObserverList& observers() { return observers_; }

private:
    bool value_;
    ActivationFlagObserverList observers_;
};

template <typename Notice>
void ActivationFlagObserverList::notify(Notice notice)
{
    ++depth_;
    for (uint64_t i = 0; i < count_; ++i) {
        ActivationFlagObserver* observer = slot(i);
        if (observer)
            notice(observer);
    }
    if (--depth_ == 0)
        compact();
}
