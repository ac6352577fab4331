#pragma once

#include "gen/ComponentTypesCard.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"
#include "vis/ClusterState.h"
#include "vis/CoreStateDisplay.h"
#include "vis/VisWindow.h"

#include <array>
#include <cstdint>
#include <memory>

class Cbutton;
class Clabel;
class Cseparateline;

namespace kl {
class IdleSimulationInterface;
}

namespace IoT_Halvane_48_NMS {

// The board's window: a status panel on the left, the LCD area on the right. Host keys and mouse
// go to the board's keyboard, mouse and touch screen; a 50 Hz timer paces the simulation to real
// time when rate limiting is on; every input event passes through the event recorder. Without a
// working window system (or with `disable_visualisation`) it runs without a window.
class Component__Visualisation : public gen::GeneratedComponent<gen::types::kVisualisation> {
public:
    static constexpr uint32_t kClusterEntry0 = 0;
    static constexpr uint32_t kClusterEntry1 = 1;
    static constexpr uint32_t kScpEntry = 2;
    static constexpr uint32_t kMcpEntry = 3;

    Component__Visualisation(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~Component__Visualisation() override;

    // The status entries: cluster 0, cluster 1, the SCP and the MCP.
    ClusterState& statusEntry(uint32_t entry);
    uint32_t activeClusters() const { return activeClusters_; }
    bool hasWindow() const { return window_ != nullptr && !windowFailed_; }
    bool windowFailed() const { return windowFailed_; }

    // State the window and the rate limiter show from outside.
    VisRenderRegion* lcdRegion() const { return lcdRegion_; }
    VisRenderRegion* statusRegion() const { return statusRegion_; }
    int32_t lcdWidth() const { return lcdWidth_; }
    int32_t lcdHeight() const { return lcdHeight_; }
    int32_t panelWidth() const { return panelWidth_; }
    int32_t panelHeight() const { return panelHeight_; }
    bool mouseLocked() const { return mouseLocked_; }
    bool rateLimitOn() const { return rateLimitOn_; }
    bool resetPressed() const { return resetPressed_; }
    bool showTotals(uint32_t entry) const { return showTotals_[entry & 3]; }
    bool showTotalTime() const { return showTotalTime_; }
    int32_t sleepCredit() const { return sleepCredit_; }
    int32_t lastMouseX() const { return lastMouseX_; }
    int32_t lastMouseY() const { return lastMouseY_; }
    // The panel's time or speed text.
    const char* timeText() const;

protected:
    void modelInit() override;
    void modelReset(int32_t level) override;
    void modelTerminate() override;

private:
    void gui_callback();
    uint32_t timerSignal();
    bool pace(uint32_t milliseconds);
    kl::IdleSimulationInterface* findHostInputSleep();
    void warnNoRateLimit();
    const VisRasterLayout* lcdLock();
    void lcdUnlock();
    void lcdUpdate(int x, int y, uint32_t width, uint32_t height);
    void lcdSetPreferredLayout(uint32_t width, uint32_t height, uint32_t depth);
    void recorderProcessEvents() { processEvents(true); }

    void processEvents(bool fromRecorder);
    void forwardMouseMotion(const VisEvent& event);
    void pulsePowerOnReset();
    void reconfigureWindow();
    void releaseWindow();

    // The status panel.
    void rebuildStatusPanel();
    void createCoreStateIcons();
    void updatePanelLabels();
    void updatePanelButtons();
    void refreshStatusValues(bool force);
    void redrawStatusValues(uint32_t now);
    void panelPress(int x, int y);
    void panelRelease(int x, int y);
    void clearStatusCounters();
    void deleteStatusWidgets();
    bool mcpShown() const;

    bool ownBool(const gen::ParameterIdRow& id) const;
    const std::string& ownText(const gen::ParameterIdRow& id) const;
    int32_t ownInteger(const gen::ParameterIdRow& id) const;
    void setUpCluster(ClusterState& entry, int32_t index, size_t ports, InstructionCount_1F* ticks,
                      const gen::ParameterIdRow& name);

    ClusterState cluster0_;
    ClusterState cluster1_;
    ClusterState scp_;
    ClusterState mcp_;
    TimerCallback_1F timerCallback_;
    ClockSignal_1F clock_50Hz_;
    MouseStatus_1F touch_screen_;
    LCDLayoutInfo_1F lcd_layout_;
    GUIPollCallback_1F guiCallback_;
    LCD_1F lcd_;
    std::array<InstructionCount_1F, 8> cluster0_ticks_;
    std::array<InstructionCount_1F, 4> cluster1_ticks_;
    InstructionCount_1F scp_ticks_;
    InstructionCount_1F mcp_ticks_;
    Signal_1F poreset_;
    KeyboardStatus_1F keyboard_;
    MouseStatus_1F mouse_;
    VisEventRecorderProtocol_1F recorder_;
    TimerControl_1F timerControl_;

    uint32_t activeClusters_ = 0;
    bool windowFailed_ = false;

    Visualisation* window_ = nullptr;
    VisRenderRegion* lcdRegion_ = nullptr;
    VisRenderRegion* statusRegion_ = nullptr;
    int32_t lcdWidth_ = 0;
    int32_t lcdHeight_ = 0;
    int32_t panelWidth_ = 0;
    int32_t panelHeight_ = 0;
    std::unique_ptr<VisRasterLayout> noWindowLayout_;
    bool reconfigurePending_ = false;
    bool ctrlHeld_ = false;
    bool mouseLocked_ = false;
    int32_t lastMouseX_ = 0;
    int32_t lastMouseY_ = 0;
    bool rateLimitOn_ = false;
    bool resetPressed_ = false;
    uint32_t lastTimerTick_ = 0;
    int32_t sleepCredit_ = 0;
    kl::IdleSimulationInterface* hostInputSleep_ = nullptr;
    // Ticks of the 50 Hz clock the timer was last set to.
    uint32_t armedTicks_ = 0;
    uint32_t simMilliseconds_ = 0;
    uint32_t hostMilliseconds_ = 0;

    bool showTotals_[4] = {};
    bool showTotalTime_ = false;
    uint32_t timeBase_ = 0;
    uint32_t lastRefresh_ = 0;
    uint32_t refreshCounter_ = 0;
    float perfIndex_ = 0;
    std::array<std::unique_ptr<CoreStateIcon>, CoreStateIcon::kCount> icons_;
    CoreStateIcon* iconTable_[CoreStateIcon::kCount] = {};
    std::unique_ptr<Clabel> rateLabel_;
    std::unique_ptr<Cbutton> rateButton_;
    std::unique_ptr<Clabel> resetLabel_;
    std::unique_ptr<Cbutton> resetButton_;
    std::unique_ptr<Clabel> mouseLabel_;
    std::unique_ptr<Clabel> hintLabel_;
    std::unique_ptr<Clabel> timeLabel_;
    std::unique_ptr<Clabel> timeValueLabel_;
    std::unique_ptr<Cseparateline> separator_;
};

} // namespace IoT_Halvane_48_NMS
