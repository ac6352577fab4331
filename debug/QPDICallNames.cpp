#include "debug/QPDICallNames.h"

namespace eslapi {

namespace {

struct NameRow {
    uint32_t id;
    const char* name;
};

const NameRow kCallNames[] = {
    {0, "QPDI_XFACE_ADDREF"},
    {1, "QPDI_XFACE_RELEASE"},
    {2, "QPDI_XFACE_GETFEATURES"},
    {3, "QPDI_XFACE_GETERROR"},
    {4, "QPDI_XFACE_ADDCALLBACK"},
    {5, "QPDI_XFACE_REMOVECALLBACK"},
    {6, "QPDI_XFACE_BYPASS"},
    {7, "QPDI_BPT_GETLIST"},
    {8, "QPDI_BPT_SET"},
    {9, "QPDI_BPT_CLEAR"},
    {10, "QPDI_BPT_CONFIGURE"},
    {11, "QPDI_EXEC_GETMODES"},
    {12, "QPDI_EXEC_GETRESETLEVELS"},
    {13, "QPDI_EXEC_SETMODE"},
    {14, "QPDI_EXEC_GETMODE"},
    {15, "QPDI_EXEC_SINGLESTEP"},
    {16, "QPDI_EXEC_RESET"},
    {17, "QPDI_EXEC_CONTINUE"},
    {18, "QPDI_EXEC_STOP"},
    {19, "QPDI_EXEC_GETEXCEPTIONS"},
    {20, "QPDI_EXEC_ASSERTEXCEPTION"},
    {21, "QPDI_EXEC_GETPIPESTAGES"},
    {22, "QPDI_MEM_GETSPACES"},
    {23, "QPDI_MEM_GETBLOCKS"},
    {24, "QPDI_MEM_WRITE"},
    {25, "QPDI_MEM_READ"},
    {26, "QPDI_MEM_GETOVERLAYS"},
    {27, "QPDI_REG_GETGROUPS"},
    {28, "QPDI_REG_GETMAP"},
    {29, "QPDI_REG_GETCOMPOUND"},
    {30, "QPDI_REG_WRITE"},
    {31, "QPDI_REG_READ"},
    {32, "QPDI_PROFILE_SETUP"},
    {33, "QPDI_PROFILE_CONTROL"},
    {34, "QPDI_PROFILE_TRACECONTROL"},
    {35, "QPDI_PROFILE_GETEXECUTION"},
    {36, "QPDI_PROFILE_GETMEMORY"},
    {37, "QPDI_PROFILE_GETTRACE"},
    {98, "QPDI_CACHE_GETINFO"},
    {99, "QPDI_CACHE_READ"},
    {100, "QPDI_CACHE_WRITE"},
    {102, "QPDI_GET_PARAMETERS"},
    {103, "QPDI_SET_PARAMETERS"},
    {104, "QPDI_SEMI_HOSTING_GET_INPUT_CHANNELS"},
    {105, "QPDI_SEMI_HOSTING_SEND_INPUT"},
    {106, "QPDI_CONSOLE_GET_CHANNELS"},
    {107, "QPDI_CONSOLE_NOTIFY_INPUT"},
    {108, "QPDI_EXEC_TO"},
    {109, "QPDI_EXEC_WHILE"},
    {110, "QPDI_EXEC_GET_PIPE_STAGE_FIELDS"},
    {111, "QPDI_EXEC_SET_APPLICATION"},
    {112, "QPDI_EXEC_SET_APPLICATION_PARAMETERS"},
    {113, "QPDI_EXEC_GET_INSTRUCTION_COUNT"},
    {114, "QPDI_EXEC_GET_CYCLE_COUNT"},
    {115, "QPDI_GET_PC"},
    {116, "QPDI_GET_PC2"},
    {117, "QPDI_VIRTUAL_TO_PHYSICAL"},
    {118, "QPDI_PHYSICAL_TO_VIRTUAL"},
    {119, "QPDI_PROFILE_GET_REG_ACCESSES"},
    {120, "QPDI_PROFILE_SET_REG_ACCESSES"},
    {121, "QPDI_PROFILE_GET_MEM_ACCESSES"},
    {122, "QPDI_PROFILE_SET_MEM_ACCESSES"},
    {123, "QPDI_PROFILE_GET_ADDR_EXECUTION_FREQUENCY"},
    {124, "QPDI_PROFILE_SET_ADDR_EXECUTION_FREQUENCY"},
    {125, "QPDI_GET_NUMBER_OF_INSTRUCTIONS"},
    {126, "QPDI_PROFILE_INIT_INSTRUCTION_RESULT_ARRAY"},
    {127, "QPDI_PROFILE_GET_INSTRUCTION_EXECUTION_FREQUENCY"},
    {128, "QPDI_PROFILE_SET_INSTRUCTION_EXECUTION_FREQUENCY"},
    {129, "QPDI_GET_DISASSEMBLER"},
    {138, "VEXI_BPT_READ"},
    {139, "VEXI_EXEC_GET_LOADED_APPLICATIONS"},
    {140, "VEXI_EXEC_LOAD_APPLICATION"},
    {141, "VEXI_EXEC_UNLOAD_APPLICATION"},
    {142, "VEXI_GET_COMMITED_PCS"},
    {143, "VEXI_GET_PARAMETER_INFO"},
    {144, "VEXI_GET_PARAMETER_VALUES"},
    {145, "VEXI_GET_TARGET_INFO"},
    {146, "VEXI_VEXIRegisterProfileResourceAccess"},
    {147, "VEXIUnregisterProfileResourceAccess"},
    {148, "VEXIProfileRegisterCallBack"},
    {149, "VEXIProfileUnregisterCallBack"},
    {150, "VEXIPROFILINGCBS_profileResourceAccess"},
    {151, "VEXIPROFILINGCBS_profileRegisterHazard"},
    {152, "VEXIDISASM_GetType"},
    {153, "VEXIDISASM_GetModeCount"},
    {154, "VEXIDISASM_GetModeNames"},
    {155, "VEXIDISASM_GetCurrentMode"},
    {156, "VEXIDISASM_GetSourceReferenceForAddress"},
    {157, "VEXIDISASM_GetAddressForSourceReference"},
    {158, "VEXIDISASM_GetDisassembly"},
    {159, "VEXIDISASM_GetInstructionType"},
    {160, "VXI_XFACE_CONNECT"},
    {161, "VEXI_SHUTDOWN"},
    {162, "VEXIBroker_GetSimulationInfos"},
    {163, "VEXIBroker_SelectSimulation"},
    {164, "VEXISimulation_GetTargetInfos"},
    {165, "VEXISimulation_Release"},
    {166, "VEXIErrorCallback_Error"},
    {167, "VEXISimulationCallback_simMessage"},
    {168, "VEXISimulationCallback_simShutdown"},
    {169, "VEXISimulationCallback_simKilled"},
    {170, "VEXISimulationFactory_GetParameterInfos"},
    {171, "VEXISimulationFactory_Instantiate"},
};

const NameRow kCallbackNames[] = {
    {0, "VEXI_CB_AppliOpen"},
    {1, "VEXI_CB_AppliInput"},
    {2, "VEXI_CB_AppliOutput"},
    {3, "VEXI_CB_AppliClose"},
    {4, "VEXI_CB_String"},
    {5, "VEXI_CB_ModeChange"},
    {6, "VEXI_CB_Reset"},
    {7, "VEXI_CB_CycleTick"},
    {8, "VEXI_CB_KillInterface"},
    {9, "VEXI_CB_Bypass"},
    {10, "VEXI_CB_LookupSymbol"},
    {11, "VEXI_CB_DisasmNotifyModeChange"},
    {12, "VEXI_CB_DisasmNotifyFileChange"},
    {13, "VEXI_CB_Refresh"},
    {14, "VEXI_CB_ProfileResourceAccess"},
    {15, "VEXI_CB_ProfileRegisterHazard"},
};

} // namespace

QPDICallNames::QPDICallNames()
{
    for (const NameRow& row : kCallNames)
        calls_.emplace(row.id, row.name);
    for (const NameRow& row : kCallbackNames)
        callbacks_.emplace(row.id, row.name);
}

const char* QPDICallNames::lookup(uint32_t kind, uint32_t id) const
{
    const std::map<uint32_t, const char*>* names = nullptr;
    if (kind == kCallPacket)
        names = &calls_;
    else if (kind == kCallbackPacket || kind == kCallbackReplyPacket)
        names = &callbacks_;
    else
        return "Unknown Call Type";
    auto found = names->find(id);
    return found != names->end() ? found->second : "Unknown Call";
}

const char* QPDICallNames::packetName(const uint32_t header[4]) const
{
    if (header[0] == kSequencePrefix)
        return lookup(header[2], header[3]);
    return lookup(header[0], header[1]);
}

void QPDICallNames::clear()
{
    calls_.clear();
    callbacks_.clear();
}

} // namespace eslapi
