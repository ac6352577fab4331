/*
 * Runs the board's window: an LCD region, a status panel beside it, the input that goes to the
 * keyboard, mouse and touch ports, and the pacing of simulated time against the host's clock.
 * modelInit makes the window and its regions, modelReset arms the timer, and releaseWindow takes
 * everything down. Events come from the window or from the recorder, and both kinds pass through
 * processEvents. The timer callback keeps a credit of milliseconds by which the simulation is
 * ahead and sleeps it off. When the window is disabled or fails, LCD users get a placeholder
 * layout and the timer is not armed.
 */
#include "vis/Visualisation.h"

#include "runtime/core/IdleSimulation.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/platform/HostMilliseconds.h"
#include "vis/Widgets.h"

#include <algorithm>

namespace IoT_Halvane_48_NMS {

namespace {

const char* const kSetupFailedText =
    ":: Visualisation setup failed - the model will run with the Visualisation window disabled\n";
const char* const kNoRateLimitText =
    ":: rate_limit-enable needs the Visualisation window - rate limiting is off and simulated time runs "
    "free of the host's clock\n";

// The tick ports 0 to 3 of a cluster tell how many cores its status entry shows.
constexpr uint32_t kCountedTickPorts = 4;

constexpr int32_t kDefaultLcdWidth = 800;
constexpr int32_t kDefaultLcdHeight = 600;
constexpr int32_t kPanelWidth = 163;
constexpr int kWindowDepth = 24;

constexpr uint32_t kLeftCtrl = 48;
constexpr int32_t kMouseStep = 100;

// The timer calls back every 5 ticks of the 50 Hz clock: 100 ms of simulated time. After a sleep that
// host input ended it calls back after one tick, to sleep the rest once the input is taken.
constexpr uint32_t kTimerTicks = 5;
constexpr uint32_t kResumeTicks = 1;
constexpr uint32_t kTickMs = 20;
// A longer host pause, such as a stopped debugger session, counts as one second only.
constexpr int32_t kMaxElapsedMs = 1000;
// Limits how much lost time the model may catch up by running without sleep.
constexpr int32_t kMinCredit = -1000;
// Limits a single sleep to half a second.
constexpr int32_t kMaxCredit = 500;

} // namespace

Component__Visualisation::Component__Visualisation(const char* instanceName, kl::SimulationContext* context,
                                                   const kl::Params& params)
    : GeneratedComponent(instanceName, context, params)
{
    // Calls arriving at these ports land in the methods named here. The peer ports published below
    // can be connected from outside, while the joins at the end connect the child components.
    kl::bindMemberBehaviour<&Component__Visualisation::gui_callback>(guiCallback_.gui_callback, this);
    kl::bindMemberBehaviour<&Component__Visualisation::timerSignal>(timerCallback_.signal, this);
    kl::bindMemberBehaviour<&Component__Visualisation::lcdLock>(lcd_.lock, this);
    kl::bindMemberBehaviour<&Component__Visualisation::lcdUnlock>(lcd_.unlock, this);
    kl::bindMemberBehaviour<&Component__Visualisation::lcdUpdate>(lcd_.update, this);
    kl::bindMemberBehaviour<&Component__Visualisation::lcdSetPreferredLayout>(lcd_.setPreferredLayout, this);
    kl::bindMemberBehaviour<&Component__Visualisation::recorderProcessEvents>(recorder_.processEvents, this);

    publishPeerPort("clock_50Hz", &clock_50Hz_);
    publishPeerPort("touch_screen", &touch_screen_);
    publishPeerPort("lcd_layout", &lcd_layout_);
    publishPeerPort("lcd", &lcd_);
    for (unsigned i = 0; i < cluster0_ticks_.size(); ++i)
        publishPeerPort("cluster0_ticks", &cluster0_ticks_[i], i);
    for (unsigned i = 0; i < cluster1_ticks_.size(); ++i)
        publishPeerPort("cluster1_ticks", &cluster1_ticks_[i], i);
    publishPeerPort("scp_ticks", &scp_ticks_);
    publishPeerPort("mcp_ticks", &mcp_ticks_);
    publishPeerPort("poreset", &poreset_);
    publishPeerPort("keyboard", &keyboard_);
    publishPeerPort("mouse", &mouse_);

    join(childPort("idler", "gui_callback"), &guiCallback_);
    join(&clock_50Hz_, childPort("timer", "clk_in"));
    join(childPort("timer", "timer_callback"), &timerCallback_);
    join(&recorder_, childPort("recorder", "control"));
    // The recorder's tick input shares the first tick port of cluster 0; cluster 1 does not reach
    // it.
    join(&cluster0_ticks_[0], childPort("recorder", "ticks"));
    join(&timerControl_, childPort("timer", "timer_control"));
}

Component__Visualisation::~Component__Visualisation()
{
    // After modelTerminate this finds no window and does nothing more, so both ways of ending the
    // component can call it.
    releaseWindow();
}

ClusterState& Component__Visualisation::statusEntry(uint32_t entry)
{
    switch (entry) {
    case kClusterEntry0: return cluster0_;
    case kClusterEntry1: return cluster1_;
    case kScpEntry: return scp_;
    // Every value other than the three above yields the MCP's entry, so an entry number is not
    // range-checked here.
    default: return mcp_;
    }
}

bool Component__Visualisation::ownBool(const gen::ParameterIdRow& id) const
{
    return loadInteger(static_cast<uint32_t>(parameterIndex(id.id))) != 0;
}

const std::string& Component__Visualisation::ownText(const gen::ParameterIdRow& id) const
{
    return loadText(static_cast<uint32_t>(parameterIndex(id.id)));
}

int32_t Component__Visualisation::ownInteger(const gen::ParameterIdRow& id) const
{
    return static_cast<int32_t>(loadInteger(static_cast<uint32_t>(parameterIndex(id.id))));
}

void Component__Visualisation::setUpCluster(ClusterState& entry, int32_t index, size_t ports,
                                            InstructionCount_1F* ticks, const gen::ParameterIdRow& name)
{
    // Counts the bound ports among the first four only: with ports 0, 1 and 5 bound the result is
    // 2. A cluster with none bound is neither initialised nor counted as active.
    uint32_t connected = 0;
    for (size_t i = 0; i < ports && i < kCountedTickPorts; ++i)
        if (!ticks[i].getValue.isUnbound())
            ++connected;
    if (connected == 0)
        return;
    entry.init(index, connected, ownText(name).c_str(), ownInteger(gen::param::diagnostics));
    ++activeClusters_;
}

// The scheduler's wait for host input, when it offers one: the limiter's sleep ends on what another
// thread hands the simulation.
kl::IdleSimulationInterface* Component__Visualisation::findHostInputSleep()
{
    findScheduler();
    // Without a scheduler, or when it doesn't offer the interface, the result is null and pace
    // falls back on a plain host sleep.
    if (scheduler_ == nullptr)
        return nullptr;
    return static_cast<kl::IdleSimulationInterface*>(scheduler_->ObtainInterface(
        kl::IdleSimulationInterface::IFNAME(), kl::IdleSimulationInterface::IFREVISION(), nullptr));
}

// Called on both paths of modelInit that end without a window. modelReset then leaves the timer
// unarmed, so timerSignal, which does the limiting, is not started.
void Component__Visualisation::warnNoRateLimit()
{
    if (ownBool(gen::param::rate_limit_enable))
        messagef(Warning, "%s%s", getInstancePath().c_str(), kNoRateLimitText);
}

void Component__Visualisation::modelInit()
{
    GeneratedComponent::modelInit();
    const int32_t diagnostics = ownInteger(gen::param::diagnostics);
    // setUpCluster adds to this count, so a repeated initialisation has to start again from zero.
    activeClusters_ = 0;
    setUpCluster(cluster0_, 0, cluster0_ticks_.size(), cluster0_ticks_.data(), gen::param::cluster0_name);
    setUpCluster(cluster1_, 1, cluster1_ticks_.size(), cluster1_ticks_.data(), gen::param::cluster1_name);
    scp_.init(0, 1, ownText(gen::param::scp_name).c_str(), diagnostics);
    if (mcpShown())
        mcp_.init(0, 1, ownText(gen::param::mcp_name).c_str(), diagnostics);
    windowFailed_ = false;
    if (ownBool(gen::param::disable_visualisation)) {
        // lcdLock hands this out in place of a region's layout, so the LCD's user gets a layout
        // marked noWindow instead of a null pointer.
        noWindowLayout_ = std::make_unique<VisRasterLayout>();
        noWindowLayout_->noWindow = true;
        warnNoRateLimit();
        return;
    }
    window_ = makeVisualisation(ownText(gen::param::css_spec).c_str(), ownText(gen::param::window_title).c_str());
    // An installed maker may answer null. An object alone doesn't prove that a window system
    // works, so hasWindow is asked as well.
    if (window_ == nullptr || !window_->hasWindow()) {
        messagef(Warning, "%s%s", getInstancePath().c_str(), kSetupFailedText);
        // Tells a failed window from a disabled one, for which this stays false.
        windowFailed_ = true;
        // The object is not used again.
        delete window_;
        window_ = nullptr;
        noWindowLayout_ = std::make_unique<VisRasterLayout>();
        noWindowLayout_->noWindow = true;
        warnNoRateLimit();
        return;
    }
    hostInputSleep_ = findHostInputSleep();
    ctrlHeld_ = mouseLocked_ = false;
    const uint32_t now = kl::hostMilliseconds();
    // All three marks start from one reading of the host clock, so the first timer callback
    // measures from here.
    timeBase_ = lastRefresh_ = lastTimerTick_ = now;
    simMilliseconds_ = hostMilliseconds_ = 0;
    sleepCredit_ = 0;
    armedTicks_ = kTimerTicks;
    refreshCounter_ = 0;
    perfIndex_ = 0;
    rateLimitOn_ = ownBool(gen::param::rate_limit_enable);
    resetPressed_ = false;
    std::fill(std::begin(showTotals_), std::end(showTotals_), true);
    showTotalTime_ = true;
    lcdWidth_ = kDefaultLcdWidth;
    lcdHeight_ = kDefaultLcdHeight;
    panelWidth_ = kPanelWidth;
    panelHeight_ = kDefaultLcdHeight;

    lcdRegion_ = window_->createRenderRegion();
    // The recorder finds the region of a loaded event by this name. Renaming it makes existing
    // recordings report an unknown region.
    recorder_.registerVisRegion(lcdRegion_, "render_lcd");
    statusRegion_ = window_->createRenderRegion();
    recorder_.registerVisRegion(statusRegion_, "render_status");
    // Needs both regions and the sizes set above, since it places the regions and builds the
    // panel.
    reconfigureWindow();
    lcdRegion_->setVisible(true);
    statusRegion_->setVisible(true);
}

void Component__Visualisation::modelReset(int32_t level)
{
    GeneratedComponent::modelReset(level);
    if (!hasWindow())
        return;
    poreset_.setValue(kl::Signal::Clear);
    // Drops a callback still pending from before the reset. armedTicks_ must then match the ticks
    // set here, because timerSignal derives the simulated time that passed from it.
    timerControl_.cancel();
    timerControl_.set(kTimerTicks);
    armedTicks_ = kTimerTicks;
    clearStatusCounters();
    // The first movement after a reset is measured from the top-left corner.
    lastMouseX_ = lastMouseY_ = 0;
}

void Component__Visualisation::modelTerminate()
{
    releaseWindow();
    GeneratedComponent::modelTerminate();
}

void Component__Visualisation::releaseWindow()
{
    if (window_ != nullptr) {
        // Widgets and icons go first, then the regions, and the window that made them last. The
        // pointers are cleared on the way, so a second call finds nothing left to delete.
        deleteStatusWidgets();
        // The icons' rasters belong to the window.
        for (auto& icon : icons_)
            icon.reset();
        std::fill(std::begin(iconTable_), std::end(iconTable_), nullptr);
        delete statusRegion_;
        statusRegion_ = nullptr;
        delete lcdRegion_;
        lcdRegion_ = nullptr;
        delete window_;
        window_ = nullptr;
    }
    noWindowLayout_.reset();
}

void Component__Visualisation::reconfigureWindow()
{
    if (ownInteger(gen::param::diagnostics) != 0)
        messagef(Info, "%s::reconfigureWindow( width=%d, height=%d)\n", getInstancePath().c_str(), lcdWidth_,
                 lcdHeight_);
    reconfigurePending_ = false;
    // The panel takes the left strip and the LCD starts behind it. With a panel of 163 and an LCD
    // of 800 the window is 963 wide and the LCD lies at x 163.
    window_->configureWindow(panelWidth_ + lcdWidth_, lcdHeight_, kWindowDepth);
    lcdRegion_->setArea(panelWidth_, 0, lcdWidth_, lcdHeight_);
    statusRegion_->setArea(0, 0, panelWidth_, panelHeight_);
    rebuildStatusPanel();
}

void Component__Visualisation::gui_callback()
{
    if (!hasWindow())
        return;
    processEvents(false);
    refreshStatusValues(false);
}

// Drains one source until it has no more events: the recorder's due events during playback,
// otherwise the window's queue.
void Component__Visualisation::processEvents(bool fromRecorder)
{
    // A size asked for by lcdSetPreferredLayout takes effect here, before any event is fetched,
    // and not inside the LCD's own call.
    if (reconfigurePending_ && hasWindow())
        reconfigureWindow();
    for (;;) {
        VisEvent event;
        const bool fetched = fromRecorder ? recorder_.getEvent(&event) : window_->poll(&event);
        if (!fetched)
            break;
        // Comes before the dispatch and covers every fetched event, including played-back ones and
        // those outside both regions.
        recorder_.putEvent(&event);
        // Without a window both regions are null; an event with an unknown region must not match them.
        const bool onLcd = event.region != nullptr && event.region == lcdRegion_;
        const bool onStatus = event.region != nullptr && event.region == statusRegion_;
        switch (event.eventType) {
        case VisEvent::KEYDOWN:
            keyboard_.keyDown(static_cast<ATKeyCode>(event.keysym));
            if (event.keysym == kLeftCtrl)
                ctrlHeld_ = true;
            // The model has already received the key at this point. Ctrl is noted first, so a
            // trap_key equal to the left Ctrl code would toggle the mouse lock on its own.
            if (event.keysym == static_cast<uint32_t>(ownInteger(gen::param::trap_key)) && ctrlHeld_ && hasWindow()) {
                mouseLocked_ = !mouseLocked_;
                if (mouseLocked_)
                    window_->lockMouse(lcdRegion_);
                else
                    window_->unlockMouse();
                updatePanelLabels();
            }
            break;
        case VisEvent::KEYUP:
            keyboard_.keyUp(static_cast<ATKeyCode>(event.keysym));
            if (event.keysym == kLeftCtrl)
                ctrlHeld_ = false;
            break;
        case VisEvent::MOUSEBUTTONDOWN:
        case VisEvent::MOUSEBUTTONUP: {
            const bool down = event.eventType == VisEvent::MOUSEBUTTONDOWN;
            // Clicks on the panel work its widgets and do not reach the mouse or touch ports.
            if (onStatus) {
                if (down)
                    panelPress(event.abs_x, event.abs_y);
                else
                    panelRelease(event.abs_x, event.abs_y);
            } else if (onLcd) {
                // Moves the pointer to the click's position first, so that the model sees the
                // button change at the right place.
                forwardMouseMotion(event);
                const auto button = static_cast<uint8_t>(event.button);
                if (mouse_.mouseButton.isBound())
                    mouse_.mouseButton(button, down);
                if (touch_screen_.mouseButton.isBound())
                    touch_screen_.mouseButton(button, down);
            }
            break;
        }
        case VisEvent::MOUSEMOTION:
            if (onLcd)
                forwardMouseMotion(event);
            break;
        case VisEvent::QUIT:
            if (control_.quit.isBound())
                control_.quit();
            break;
        default: break;
        }
    }
}

// Window events carry absolute positions, while the mouse port takes relative steps of at most 100
// per axis. A move by 250, -30 is sent as 100, -30, then 100, 0, then 50, 0. The touch port gets
// the absolute position in a single call. The last position is kept up to date even when no mouse
// is connected.
void Component__Visualisation::forwardMouseMotion(const VisEvent& event)
{
    int32_t dx = event.abs_x - lastMouseX_;
    int32_t dy = event.abs_y - lastMouseY_;
    lastMouseX_ = event.abs_x;
    lastMouseY_ = event.abs_y;
    if (mouse_.mouseMove.isBound())
        while (dx != 0 || dy != 0) {
            const int32_t sx = std::clamp(dx, -kMouseStep, kMouseStep);
            const int32_t sy = std::clamp(dy, -kMouseStep, kMouseStep);
            mouse_.mouseMove(sx, sy);
            dx -= sx;
            dy -= sy;
        }
    if (touch_screen_.mouseMove.isBound())
        touch_screen_.mouseMove(event.abs_x, event.abs_y);
}

void Component__Visualisation::pulsePowerOnReset()
{
    // Set and Clear follow each other within one call, and the line ends at Clear, the level
    // modelReset gives it.
    poreset_.setValue(kl::Signal::Set);
    poreset_.setValue(kl::Signal::Clear);
}

// The result is the number of ticks until the next callback, which is how the timer keeps running.
// The times are summed even with rate limiting off.
uint32_t Component__Visualisation::timerSignal()
{
    const uint32_t now = kl::hostMilliseconds();
    // armedTicks_ still describes the period that just ended: 5 ticks make 100 ms and 1 tick makes
    // 20 ms. It must be read before it is set for the next period below.
    const uint32_t period = armedTicks_ * kTickMs;
    simMilliseconds_ += period;
    // Unsigned subtraction stays right when the host's counter wraps: from 4294967291 to 5 gives
    // 10.
    const auto elapsed = static_cast<int32_t>(now - lastTimerTick_);
    hostMilliseconds_ += static_cast<uint32_t>(elapsed);
    lastTimerTick_ = now;
    armedTicks_ = kTimerTicks;
    if (!rateLimitOn_)
        return armedTicks_;
    // Simulated time adds credit and host time uses it up. Starting from 0, a period of 100 ms
    // computed in 30 ms leaves 70, which is slept. The sleep isn't subtracted here, since it
    // appears in the next elapsed time: 70 + 30 ms of work against 100 ms gives 70 again.
    sleepCredit_ = sleepCredit_ - std::min(elapsed, kMaxElapsedMs) + static_cast<int32_t>(period);
    if (sleepCredit_ < kMinCredit)
        sleepCredit_ = kMinCredit;
    if (sleepCredit_ > kMaxCredit)
        sleepCredit_ = kMaxCredit;
    // If input ends a sleep of 70 ms after 20 ms, the next callback comes after one tick. With 20
    // ms passed on both clocks the credit is still 70: the 50 ms not slept plus the new tick.
    if (sleepCredit_ > 0 && pace(static_cast<uint32_t>(sleepCredit_)))
        armedTicks_ = kResumeTicks;
    return armedTicks_;
}

// Host input ends the sleep (true): the part not slept shows up as less elapsed time at the next
// callback, so the credit keeps the pace over the run.
bool Component__Visualisation::pace(uint32_t milliseconds)
{
    // The plain sleep can't be cut short, so it answers false and the timer stays on its full
    // period.
    if (hostInputSleep_ != nullptr)
        return hostInputSleep_->sleepUntilHostInput(milliseconds);
    kl::hostSleepMilliseconds(milliseconds);
    return false;
}

const VisRasterLayout* Component__Visualisation::lcdLock()
{
    if (hasWindow())
        return lcdRegion_->lock();
    return noWindowLayout_.get();
}

void Component__Visualisation::lcdUnlock()
{
    if (hasWindow())
        lcdRegion_->unlock();
}

void Component__Visualisation::lcdUpdate(int x, int y, uint32_t width, uint32_t height)
{
    if (!hasWindow())
        return;
    // The layout port hears of the updated rectangle before the region shows it. Without a window
    // it is not told at all.
    if (lcd_layout_.setLayoutInfo.isBound())
        lcd_layout_.setLayoutInfo(x, y, width, height);
    lcdRegion_->update(x, y, static_cast<int>(width), static_cast<int>(height));
}

void Component__Visualisation::lcdSetPreferredLayout(uint32_t width, uint32_t height, uint32_t)
{
    if (!hasWindow())
        return;
    const auto w = static_cast<int32_t>(width);
    const auto h = static_cast<int32_t>(height);
    // An unchanged size returns early, so repeated calls by the LCD don't rebuild the window and
    // the panel.
    if (w == lcdWidth_ && h == lcdHeight_)
        return;
    lcdWidth_ = w;
    lcdHeight_ = h;
    panelHeight_ = h;
    // Only notes the request. Until processEvents next runs, the window and regions keep their old
    // areas although the size fields already hold the new values. The panel follows the LCD's
    // height but keeps its width.
    reconfigurePending_ = true;
}

} // namespace IoT_Halvane_48_NMS
