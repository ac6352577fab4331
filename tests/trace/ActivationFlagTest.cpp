/*
 * Checks which notices a flag sends: one for each real change of value and a last one when it is
 * destroyed. Recorders append their name and the notice to a shared log, so the order of the calls
 * is compared too.
 */
#include "trace/ActivationFlag.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class Recorder : public ActivationFlagObserver {
public:
    Recorder(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    void flagChanged(bool value) override
    {
        log_->push_back(name_ + (value ? "+" : "-"));
        // Leaves during its own notice, while the flag is still walking the list.
        if (leaveWith)
            leaveWith->observers().remove(this);
    }
    void flagDestroyed() override { log_->push_back(name_ + "x"); }

    ActivationFlag* leaveWith = nullptr;

private:
    std::string name_;
    std::vector<std::string>* log_;
};

TEST(ActivationFlagTest, ObserversHearChangesOnlyAndTheEnd)
{
    std::vector<std::string> log;
    Recorder a("a", &log);
    {
        ActivationFlag flag(false);
        flag.observers().append(&a);
        flag.set(false);
        flag = true;
        flag.set(true);
        EXPECT_TRUE(flag);
    }
    EXPECT_EQ(log, std::vector<std::string>({"a+", "ax"}));
}

TEST(ActivationFlagTest, AnObserverLeavingInItsNoticeDoesNotStopTheWalk)
{
    std::vector<std::string> log;
    // Declared before the flag, so the recorders still exist when the flag's destructor notifies
    // them.
    std::vector<std::unique_ptr<Recorder>> recorders;
    ActivationFlag flag(false);
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        recorders.push_back(std::make_unique<Recorder>(name, &log));
        flag.observers().append(recorders.back().get());
    }
    recorders[1]->leaveWith = &flag;
    flag.set(true);
    // Moving f into b's slot during the walk would put it behind the current position, and "f+"
    // would be missing.
    EXPECT_EQ(log, std::vector<std::string>({"a+", "b+", "c+", "d+", "e+", "f+"}));
    EXPECT_EQ(flag.observers().size(), 5u);

    log.clear();
    flag.set(false);
    // The last observer took the freed slot.
    EXPECT_EQ(log, std::vector<std::string>({"a-", "f-", "c-", "d-", "e-"}));
    EXPECT_TRUE(flag.observers().remove(recorders[0].get()));
    // A second removal finds nothing and leaves the size as it was.
    EXPECT_FALSE(flag.observers().remove(recorders[0].get()));
    EXPECT_EQ(flag.observers().size(), 4u);
}

} // namespace
