// The asynchronous signal on the SystemC scheduler: requests from any thread reach the handler on the
// simulation thread, one call per request.
#include "ClockFixtures.h"
#include "tests/gen/SchedulerFixtures.h"

#include "runtime/clocks/AsyncSignal.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using clocktest::SchedulerContext;

// The owning model: signals through its own port and counts the handler's calls and their threads.
struct Model {
    kl::AsyncControl control;
    kl::AsyncCallback callback;
    std::vector<std::thread::id> handledOn;

    // The handler is bound to this object's address, so a Model has to stay where it was built.
    explicit Model(kl::AsyncSignal& signal)
    {
        kl::bindMemberBehaviour<&Model::handle>(callback.signal, this);
        control.connect(&signal.asyncControl());
        callback.connect(&signal.asyncCallback());
    }
    void handle() { handledOn.push_back(std::this_thread::get_id()); }
};

class AsyncSignalInKernel : public ::testing::Test {
protected:
    schedtest::RecordingReports reports;
    schedtest::AcknowledgingController controller{reports};
    scx::scheduler_mapping scheduler{&controller};
    SchedulerContext context{&scheduler};
    // Held by pointer so that a test can destroy the component while its requests are still
    // queued.
    std::unique_ptr<kl::AsyncSignal> signal = std::make_unique<kl::AsyncSignal>("sig", &context);
};

TEST_F(AsyncSignalInKernel, ThreeSignalsFromAHostThreadGiveThreeHandlerCallsOnTheSimulationThread)
{
    Model model(*signal);
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            model.control.signal();
    }).join();
    // The host thread has ended, yet nothing is handled until the kernel runs.
    EXPECT_TRUE(model.handledOn.empty());
    sc_core::sc_start();
    // Checks the number of calls and their thread together: sc_start() runs the handlers on the
    // thread that calls it.
    EXPECT_EQ(model.handledOn, std::vector<std::thread::id>(3, std::this_thread::get_id()));
}

TEST_F(AsyncSignalInKernel, ASignalFromTheSimulationThreadRunsLaterFromTheQueue)
{
    Model model(*signal);
    // 99 cannot come from the handler, so reading 0 later proves that the spawned thread ran and
    // saw no call yet.
    size_t handledAtOnce = 99;
    schedtest::spawnThread([&] {
        model.control.signal();
        handledAtOnce = model.handledOn.size();
    });
    sc_core::sc_start();
    EXPECT_EQ(handledAtOnce, 0u);
    EXPECT_EQ(model.handledOn.size(), 1u);
}

TEST_F(AsyncSignalInKernel, RequestsStillQueuedWhenTheComponentGoesAreDropped)
{
    auto model = std::make_unique<Model>(*signal);
    model->control.signal();
    model->control.signal();
    // Two requests are pending here, and the model with its connected ports outlives the
    // component.
    signal.reset();
    sc_core::sc_start();
    EXPECT_TRUE(model->handledOn.empty());
}

TEST_F(AsyncSignalInKernel, WithNothingOnTheCallbackPortARequestHasNoEffect)
{
    // Descriptor 2 is standard error; capture starts before the request so that a message from
    // either step would show.
    testsupport::OutputCapture err(2);
    signal->asyncControl().signal();
    sc_core::sc_start();
    EXPECT_EQ(err.stop(), "");
}

} // namespace
