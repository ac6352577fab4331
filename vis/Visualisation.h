#pragma once

#include "gen/ComponentTypesCard.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"
#include "vis/ClusterState.h"

#include <array>
#include <cstdint>

namespace IoT_Halvane_48_NMS {

// The board's window: its parameters, its input and display ports, the GUI poller, the 50 Hz timer
// and the event recorder. This build has no window system: init sets up the status entries and runs
// without a window (with a warning unless the window is disabled by `disable_visualisation`).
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
    bool hasWindow() const { return false; }
    bool windowFailed() const { return windowFailed_; }

protected:
    void modelInit() override;

private:
    void gui_callback() {}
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
};

} // namespace IoT_Halvane_48_NMS
