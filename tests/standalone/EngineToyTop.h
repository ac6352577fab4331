/*
 * Gives the engine tests a model to drive and a log of how it was driven. ToyFactory makes a
 * ToyTop, whose constructor binds its private methods to a control protocol and publishes that as
 * the port "$control"; the engine's calls then arrive there and are noted in a Recorder, while
 * steps and idle calls are counted instead. ToyOptions decides what the model answers and where it
 * fails. Recorder and options are held by reference, so they must outlive the factory and the
 * model, and a changed option is seen at the next call.
 */
#pragma once

// A recording stand-in for the board: a top component whose control behaviours note what the engine
// asks of them, on which thread, and a factory that builds it (or fails in a chosen way).

#include "debug/VEXIAllUnsupported.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"
#include "runtime/platform/Process.h"
#include "standalone/SimulationEngine.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace enginetoy {

// Entry i of calls and entry i of threads belong together, because add() appends to both under one
// lock.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<uint32_t> threads;

    void add(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
        threads.push_back(kl::platform::currentThreadId());
    }
    // Returns a copy, so that a test can compare it while the engine goes on recording.
    std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    // Counts whole-string matches: "reset 1" does not count "reset 10".
    size_t count(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (const std::string& c : calls)
            n += c == call ? 1 : 0;
        return n;
    }
};

struct ToyOptions {
    // Where the model fails: "instantiate", "init" or "reset5" (a reset at level 5); "" nowhere.
    std::string failAt;
    // "std" throws std::runtime_error("toy refused"), "other" an int, "null" makes no model.
    std::string failure;
    // Reported to the engine through getProperty("is_single_stepped") as "1".
    bool singleStepped = false;
    // A re-arming timer keeps the scheduler's go busy until it is stopped.
    bool runForever = false;
    // Called at the end of every step with its number, counted from 1. It may throw to make that
    // step fail.
    std::function<void(uint64_t step)> onStep;
    // The model offers an idle behaviour, which counts its calls.
    bool idles = false;
};

class ToyTarget : public VEXIAllUnsupported {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        // The name decides, compared as text; the revision is ignored. A null or different name
        // gets nullptr.
        return name != nullptr && std::strcmp(name, eslapi::VEXI::IFNAME()) == 0 ? this : nullptr;
    }
};

// Answers no debug interface at all.
class PlainInterface : public eslapi::CAInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
};

// Other kinds, "null" and "" among them, return normally, and the caller carries on.
inline void fail(const std::string& kind)
{
    if (kind == "std")
        throw std::runtime_error("toy refused");
    if (kind == "other")
        throw 42;
}

class ToyTop : public kl::ComponentWithPorts, public kl::v1_scheduler::TimerCallback {
public:
    ToyTop(const std::string& name, kl::SimulationContext* context, Recorder& recorder, const ToyOptions& options)
        : kl::ComponentWithPorts(name), recorder_(recorder), options_(options)
    {
        // Null if the context's engine is of another type; init() then makes no timer.
        engine_ = dynamic_cast<kl::SimulationEngine*>(context->getSimulationEngine());
        kl::bindMemberBehaviour<&ToyTop::configure>(control_.configure, this);
        kl::bindMemberBehaviour<&ToyTop::init>(control_.init, this);
        kl::bindMemberBehaviour<&ToyTop::interconnect>(control_.interconnect, this);
        kl::bindMemberBehaviour<&ToyTop::reset>(control_.reset, this);
        kl::bindMemberBehaviour<&ToyTop::populate>(control_.populateVEXIMap, this);
        kl::bindMemberBehaviour<&ToyTop::step>(control_.step, this);
        kl::bindMemberBehaviour<&ToyTop::getProperty>(control_.getProperty, this);
        kl::bindMemberBehaviour<&ToyTop::interrupt>(control_.interrupt, this);
        kl::bindMemberBehaviour<&ToyTop::disconnect>(control_.disconnect, this);
        kl::bindMemberBehaviour<&ToyTop::terminate>(control_.terminate, this);
        if (options_.idles)
            kl::bindMemberBehaviour<&ToyTop::idle>(control_.idle, this);
        publishPeerPort("$control", &control_);
    }
    ~ToyTop() override
    {
        // Null, and so harmless to delete, if init() was never reached or failed first.
        delete timer_;
        recorder_.add("destroyed");
    }

    const char* getName() override { return "toy timer"; }
    // Returning the delay that reset() set keeps the timer going, so each expiry leads to the next
    // one.
    uint64_t timerExpired() override
    {
        ++expiries_;
        return 1000;
    }

    kl::KLControlProtocol& control() { return control_; }
    uint64_t steps() const { return steps_.load(); }
    uint64_t idles() const { return idles_.load(); }
    // Times the running-forever timer fired: simulated time went on.
    uint64_t expiries() const { return expiries_.load(); }

private:
    void configure(const kl::Params& params)
    {
        // A missing parameter is recorded as "-": empty Params give "configure a=-".
        std::string value;
        recorder_.add("configure a=" + (params.getText("a", value) ? value : std::string("-")));
    }
    void init()
    {
        // Recorded before the failure, so that a failed init still shows in the log. No timer
        // exists in that case.
        recorder_.add("init");
        if (options_.failAt == "init")
            fail(options_.failure);
        if (engine_ != nullptr && engine_->getScheduler() != nullptr)
            timer_ = engine_->getScheduler()->createTimer("toy", this);
    }
    void interconnect() { recorder_.add("interconnect"); }
    void reset(int level)
    {
        recorder_.add("reset " + std::to_string(level));
        // The initial reset uses level 0 and passes, so a test can build the model first and make
        // a later reset fail.
        if (options_.failAt == "reset5" && level == 5)
            fail(options_.failure);
        // A timer that is already set is left alone, so repeated resets do not move its expiry.
        if (options_.runForever && timer_ != nullptr && !timer_->isSet())
            timer_->set(1000);
    }
    void populate(kl::CAInterfaceMap& map, const std::string& prefix)
    {
        recorder_.add("populateVEXIMap");
        // The map receives pointers to members, valid only while this component lives.
        map[prefix + "toy.cpu0"] = &cpu0_;
        map[prefix + "toy.uart"] = &uart_;
    }
    void step()
    {
        // Counted before onStep runs, so a step that throws has used up its number.
        const uint64_t n = ++steps_;
        stepThread_ = kl::platform::currentThreadId();
        if (options_.onStep)
            options_.onStep(n);
    }
    std::string getProperty(const std::string& name)
    {
        recorder_.add("getProperty " + name);
        return name == "is_single_stepped" && options_.singleStepped ? "1" : "0";
    }
    void interrupt() {}
    void idle()
    {
        ++idles_;
        idleThread_ = kl::platform::currentThreadId();
    }
    void disconnect() { recorder_.add("disconnect"); }
    void terminate() { recorder_.add("terminate"); }

public:
    // Written on the thread that steps or idles and read by the test's thread, hence atomic.
    std::atomic<uint32_t> stepThread_{0};
    std::atomic<uint32_t> idleThread_{0};

private:
    Recorder& recorder_;
    const ToyOptions& options_;
    kl::SimulationEngine* engine_ = nullptr;
    kl::KLControlProtocol control_;
    ToyTarget cpu0_;
    PlainInterface uart_;
    kl::v1_scheduler::Timer* timer_ = nullptr;
    std::atomic<uint64_t> steps_{0};
    std::atomic<uint64_t> idles_{0};
    std::atomic<uint64_t> expiries_{0};
};

class ToyFactory : public kl::BasicComponentFactory {
public:
    ToyFactory(Recorder& recorder, const ToyOptions& options) : recorder_(recorder), options_(options) {}
    // Nothing to free: whoever made the factory owns it.
    void release() override {}
    kl::ComponentBase* instantiate(const std::string& name, kl::SimulationContext* context,
                                   const kl::Params&) override
    {
        // Comes first, so that refused attempts are recorded as well.
        recorder_.add("instantiate " + name);
        if (options_.failAt == "instantiate") {
            if (options_.failure == "null")
                return nullptr;
            fail(options_.failure);
        }
        // Kept for the tests to reach the model's counters. It is not cleared when the model is
        // destroyed, so use it only while the model exists.
        top = new ToyTop(name, context, recorder_, options_);
        return top;
    }

    std::atomic<ToyTop*> top{nullptr};

private:
    Recorder& recorder_;
    const ToyOptions& options_;
};

} // namespace enginetoy
