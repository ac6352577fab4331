/*
 * Places an exclusive monitor table beside a bus path and exposes it to debuggers, checkpoints and
 * trace. The constructor wires an internal mapper between the two bus ports, builds the table from
 * the parameters, then builds a register view that reads the table through a plain pointer. At run
 * time the mapper asks remap for each route, and remap attaches the observer the table selects. If
 * the table cannot be made, the component still exists with an empty view and routes stay
 * unobserved. The destructor undoes these links before the objects they point to are gone.
 */
#include "bus/PVBusExclusiveMonitor.h"

#include "bus/PVBusExclusiveMonitorDescription.h"
#include "bus/PVBusMapper.h"
#include "runtime/BuildVersion.h"
#include "runtime/core/Params.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

namespace em = pv::ExclusiveMonitor;

// Parameter ids of the description table.
enum Parameter : uint32_t {
    // Each value is used directly as a row index into the description table, so the numbers must
    // follow the order of its rows.
    kEnableComponent = 0,
    kNumberOfMonitors = 1,
    kLog2GranuleSize = 2,
    kMatchAccessWidth = 3,
    kMonitorNonExclStores = 4,
    kMatchSecureState = 5,
    kShareabilityDomain = 6,
    kApplyWidthToNonExclStores = 7,
    kClearOnStrexAddressMismatch = 8,
    kMonitorAccessLevel = 9,
};

const eslapi::VEXIParameterInfo_t& parameter(Parameter id)
{
    return pv::exclusiveMonitorDescription().table()[id];
}

bool boolParameter(const kl::Params& params, Parameter id)
{
    const eslapi::VEXIParameterInfo_t& info = parameter(id);
    // The table's default applies when the parameter is not given; a non-zero default counts as
    // true.
    return params.boolValue(info.name, info.defaultValue != 0);
}

uint32_t intParameter(const kl::Params& params, Parameter id)
{
    const eslapi::VEXIParameterInfo_t& info = parameter(id);
    // Parameters are read as signed and then converted, so -1 arrives as 0xFFFFFFFF.
    return static_cast<uint32_t>(params.intValue(info.name, static_cast<int32_t>(info.defaultValue)));
}

uint64_t granuleBytesOf(uint32_t log2)
{
    // Shifting a 64-bit value by 64 or more is undefined, so such exponents answer 0. An exponent
    // of 11 gives 2048.
    return log2 >= 64 ? 0 : uint64_t(1) << log2;
}

// The register rows of one group: name, slot, width, description; symbol rows carry their symbols.
struct RegisterRow {
    const char* name;
    // Selects which of an entry's values the row shows; several rows may share one slot.
    uint32_t slot;
    uint32_t bits;
    const char* description;
    // Null makes a plain hexadecimal register, otherwise this is the comma-separated list of names
    // shown for the values.
    const char* symbols;
};

// Seven rows cover five slots, because the state and the secure state each appear once as a number
// and once by name.
const RegisterRow kRegisterRows[] = {
    {"GLOBAL_MONITOR_MASTER_ID", PVBusExclusiveMonitorVEXI::kMasterId, 64, "Global monitor master id", nullptr},
    {"GLOBAL_MONITOR_STATE", PVBusExclusiveMonitorVEXI::kState, 1, "Global monitor state", nullptr},
    {"STATE", PVBusExclusiveMonitorVEXI::kState, 1, "Global monitor state", "Open,Exclusive"},
    {"GLOBAL_MONITOR_ADDRESS", PVBusExclusiveMonitorVEXI::kAddress, 64, "Global monitor address", nullptr},
    {"GLOBAL_MONITOR_SECURE_STATE", PVBusExclusiveMonitorVEXI::kSecureState, 1, "Global monitor Secure state", nullptr},
    {"NS", PVBusExclusiveMonitorVEXI::kSecureState, 1, "Global monitor secure state", "Secure,Non Secure"},
    // 12 bits, so that the 2048-byte granule reads back.
    {"GLOBAL_MONITOR_EXTENT", PVBusExclusiveMonitorVEXI::kExtent, 12, "Global monitor extent in bytes", nullptr},
};

} // namespace

PVBusExclusiveMonitorVEXI::PVBusExclusiveMonitorVEXI(const std::string& name, kl::SimulationContext* context,
                                                     uint32_t numberOfMonitors, uint64_t granuleBytes)
    : kr::VEXIInterface(name, context), numberOfMonitors_(numberOfMonitors), granuleBytes_(granuleBytes)
{
    eslapi::copyTextField(features_.targetName, "PVBusExclusiveMonitor");
    eslapi::copyTextField(features_.targetVersion, TOLVEX_RELEASE_VERSION_TEXT);
    features_.nrBreakpointsAvailable = 0;
    features_.fOverlaySupportAvailable = false;
    features_.fProfilingAvailable = false;
    features_.nrResetLevels = 0;
    features_.nrExecModes = 0;
    features_.nrExceptions = 0;
    features_.nrMemSpaces = 0;
    features_.nrRegisterGroups = 0;
    features_.nrPipeStages = 0;
    features_.nPCRegNum = 0;
    features_.nrOfHWThreads = 0;

    // Both delegates name base class methods, but readRegister is virtual, so reads reach the
    // override below. Writes go to the base class, as this class has no writeRegister of its own.
    const kl::Delegate read = kl::makeMemberDelegate<&kr::VEXIInterface::readRegister>(this);
    const kl::Delegate write = kl::makeMemberDelegate<&kr::VEXIInterface::writeRegister>(this);
    for (uint32_t i = 0; i < numberOfMonitors; ++i) {
        setRegisterGroup("GLOBAL_MONITOR_" + std::to_string(i), read, write, false);
        for (const RegisterRow& row : kRegisterRows) {
            // Symbol registers read their entry's value too: their user value is that of the register they show.
            const uint32_t userValue = kSlots * i + row.slot;
            if (row.symbols != nullptr)
                addSymbolRegister(row.name, userValue, row.bits, row.description, row.symbols,
                                  eslapi::VEXI_REG_READ_ONLY, false, 0);
            else
                addRegister(std::string(row.name), userValue, row.bits, std::string(row.description),
                            eslapi::VEXI_REG_READ_ONLY, false, eslapi::VEXI_REGTYPE_HEX, -1);
        }
    }
}

// Undoes the numbering made in the constructor: user value 12 is entry 12 / 5 = 2 and slot 12 % 5
// = 2, the address of entry 2. The index is not checked here, since registers exist only for
// entries below numberOfMonitors_. The buffer must hold 8 bytes for a master id or address, 2 for
// the extent and 1 for the others. With no table attached those values read as 0, while the extent
// still comes from the stored granule size.
uint32_t PVBusExclusiveMonitorVEXI::readRegister(uint32_t userValue, void* value, bool doSideEffects)
{
    (void)doSideEffects;
    const uint32_t index = userValue / kSlots;
    uint64_t v = 0;
    size_t bytes = 1;
    switch (userValue % kSlots) {
    case kMasterId:
        v = monitor_ != nullptr ? monitor_->getMasterId(index) : 0;
        bytes = 8;
        break;
    case kState: v = monitor_ != nullptr ? monitor_->isExclusive(index) : 0; break;
    case kAddress:
        v = monitor_ != nullptr ? monitor_->getAddress(index) : 0;
        bytes = 8;
        break;
    case kSecureState: v = monitor_ != nullptr ? monitor_->getNonSecure(index) : 0; break;
    default:
        // The mask matches the 12-bit width of the register row; 2048 is 0x800 and passes
        // unchanged.
        v = granuleBytes_ & 0xFFF;
        bytes = 2;
        break;
    }
    // Bytes are written one at a time, lowest first, so the result does not depend on the host's
    // byte order or on the buffer's alignment.
    uint8_t* out = static_cast<uint8_t*>(value);
    for (size_t i = 0; i < bytes; ++i)
        out[i] = uint8_t(v >> (8 * i));
    return 0;
}

// Builds the component in dependency order: mapper, ports and behaviours, connections, table,
// debug view, and last the links between table and view. Refused parameters do not stop
// construction; their text is kept in error and reported at the end, when the component is
// complete.
PVBusExclusiveMonitor::PVBusExclusiveMonitor(const std::string& instanceName, kl::SimulationContext* context,
                                             const kl::Params& params)
    : kl::Component(instanceName, context)
{
    kl::ComponentFactory* factory = pv::PVBusModifier_GetFactory();
    busMapper_ = factory->instantiate(childInstanceName("bus_mapper"), context, kl::Params());
    // Only the factory reference is given up here; the mapper lives on as a subcomponent.
    factory->release();
    addSubcomponent(busMapper_);

    publishPeerPort("pvbus_s", &pvbus_s);
    publishPeerPort("pvbus_m", &pvbus_m);
    publishPeerPort("excl_cleared", &excl_cleared);

    // The behaviours are bound before the control port is connected below, so the mapper finds
    // remap in place from the start. The mapper calls control_, while reset and populateVEXIMap
    // belong to this component's own control port.
    kl::bindMemberBehaviour<&PVBusExclusiveMonitor::remap>(control_.remap, this);
    kl::bindMemberBehaviour<&PVBusExclusiveMonitor::reset>(controlPort().reset, this);
    kl::bindMemberBehaviour<&kl::Component::populateVEXIMap>(controlPort().populateVEXIMap,
                                                             static_cast<kl::Component*>(this));

    pvbus_s.connect(busMapper_->findPort("pvbus_s"));
    busMapper_->findPort("pvbus_m")->connect(&pvbus_m);
    busMapper_->findPort("control")->connect(&control_);

    em::Config config;
    readParameters(params, config);

    // The table is made before its debug view: a count that cannot be allocated must not reach the view.
    std::string error = em::Impl::configError(config);
    // Three failures end the same way, with monitor_ null and a text in error: a configuration
    // found bad beforehand, one the table's constructor refuses, and a count that does not fit in
    // memory.
    if (error.empty()) {
        try {
            monitor_ = std::make_unique<em::Impl>(this, config);
        } catch (const std::invalid_argument& refused) {
            error = refused.what();
        } catch (const std::bad_alloc&) {
            error = em::Impl::allocationError(config.number_of_monitors);
        }
    }

    const uint32_t monitors = monitor_ ? config.number_of_monitors : 0;
    // The view makes a register group per entry, so a large count can exhaust memory here even
    // after the table was allocated.
    try {
        vexi_ = std::make_unique<PVBusExclusiveMonitorVEXI>(getName(), context, monitors,
                                                            granuleBytesOf(config.log2_granule_size));
    } catch (const std::bad_alloc&) {
        // The table is dropped first, which frees its memory and keeps it in step with the rebuilt
        // view, which has no entries.
        monitor_.reset();
        vexi_ = std::make_unique<PVBusExclusiveMonitorVEXI>(getName(), context, 0,
                                                            granuleBytesOf(config.log2_granule_size));
        error = em::Impl::allocationError(config.number_of_monitors);
    }

    if (monitor_) {
        // The checkpoint interface is given the view, so it can only be obtained once both objects
        // exist.
        pv::ExclusiveMonitorCheckpointInterface* checkpoint = monitor_->checkpointInterface(vexi_.get());
        auto* registry = static_cast<eslapi::CAInterfaceRegistryIF*>(
            vexi_->ObtainInterface(eslapi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr));
        if (registry != nullptr)
            registry->RegisterInterface(cp::CheckpointInterface::IFNAME(), 0, checkpoint);
        // From here on the registers show the table; until this call they read as 0.
        vexi_->setDebugInterface(monitor_->debugInterface());
        monitor_->defineTrace(vexi_->trace());
    }
    // Done outside the branch above, so the parameters and the view are there even when the table
    // was refused.
    vexi_->createParameterStore(pv::exclusiveMonitorDescription().table(), params);
    addVEXIInterface("", vexi_->ObtainInterface(eslapi::VEXI::IFNAME(), eslapi::VEXI::IFREVISION(), nullptr));

    // A refused table leaves a component that passes everything; the fatal message normally ends the run.
    if (!error.empty())
        message(error, -2);
}

PVBusExclusiveMonitor::~PVBusExclusiveMonitor()
{
    // Masters keep routes whose handler lists name the snoopers: they drop them before the snoopers go.
    auto* upstream = static_cast<pv::Bus*>(busMapper_->findPort("pvbus_s"));
    // The range 0 to all ones covers the whole address space, so no route is left out. An unbound
    // port has nobody to tell.
    if (!upstream->busMapChanged.isUnbound())
        upstream->busMapChanged(0, ~uint64_t(0));
    if (vexi_ != nullptr) {
        auto* registry = static_cast<eslapi::CAInterfaceRegistryIF*>(
            vexi_->ObtainInterface(eslapi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr));
        if (registry != nullptr)
            registry->UnregisterInterface(cp::CheckpointInterface::IFNAME());
        // The view outlives the table for a moment, so its pointer is cleared before monitor_ is
        // destroyed.
        vexi_->setDebugInterface(nullptr);
    }
    monitor_.reset();
    // The interface is taken off the component before the object behind it is deleted.
    removeVEXIInterface("");
    vexi_.reset();
}

void PVBusExclusiveMonitor::readParameters(const kl::Params& params, em::Config& config)
{
    // Kept in the component rather than in the configuration: a disabled monitor still builds its
    // table and view, and only remap takes notice.
    enableComponent_ = boolParameter(params, kEnableComponent);
    config.number_of_monitors = intParameter(params, kNumberOfMonitors);
    config.setGranule(intParameter(params, kLog2GranuleSize));
    config.match_access_width = boolParameter(params, kMatchAccessWidth);
    config.clear_on_store_from_same_master = boolParameter(params, kMonitorNonExclStores);
    config.match_secure_state = boolParameter(params, kMatchSecureState);
    config.shareability_domain = intParameter(params, kShareabilityDomain);
    config.apply_access_width_criteria_to_non_excl_stores = boolParameter(params, kApplyWidthToNonExclStores);
    config.clear_on_stex_address_mismatch = boolParameter(params, kClearOnStrexAddressMismatch);
    const uint32_t level = intParameter(params, kMonitorAccessLevel);
    // Any level other than 1 or 2 falls back to 0, so 3 behaves like 0.
    config.monitor_access_level = level == 1 || level == 2 ? level : 0;
}

// The signal is back at Clear when the call returns, so two clearings give two separate pulses.
// The arguments are dropped: a listener learns that a reservation went, not which one.
void PVBusExclusiveMonitor::monitorCleared(uint32_t, uint64_t, uint32_t, bool)
{
    excl_cleared.setValue(kl::Signal::Set);
    excl_cleared.setValue(kl::Signal::Clear);
}

uint32_t PVBusExclusiveMonitor::remap(pv::RemapRequest& request)
{
    // This is the answer for routes without an observer; it is taken back below once a snooper is
    // attached.
    request.noNarrowing = 1;
    if (enableComponent_ && monitor_) {
        // The choice rests on the live attributes and the direction of the access. A route gets at
        // most one observer, the read one being preferred, and none at all if both are null.
        const em::HandlerChoice choice = monitor_->selectHandler(request.liveAttributes, request.isRead ? 1 : 0);
        if (choice.read != nullptr)
            request.setObserver(choice.read);
        else if (choice.write != nullptr)
            request.setObserver(choice.write);
        // A snooper adds each access's page offset to the page base recorded now, so its channel keeps to this
        // page (untranslated: the page base is the access's own) even when the end point would take more.
        if (choice.read != nullptr || choice.write != nullptr)
            request.noNarrowing = 0;
    }
    return 0;
}

void PVBusExclusiveMonitor::reset(int)
{
    // The level is not examined, so each call resets the table. A refused configuration leaves
    // nothing to reset.
    if (monitor_)
        monitor_->reset();
}

PVBusExclusiveMonitorFactory::PVBusExclusiveMonitorFactory()
{
    addComponentInfo(pv::exclusiveMonitorDescription().entry(), "");
}

// Answers a component even when its parameters are refused; callers can tell by monitor() being
// null. The factory keeps no pointer to what it made.
kl::ComponentBase* PVBusExclusiveMonitorFactory::instantiate(const std::string& instanceName,
                                                             kl::SimulationContext* context, const kl::Params& params)
{
    return new PVBusExclusiveMonitor(instanceName, context, params);
}

PVBusExclusiveMonitorFactory* PVBusExclusiveMonitor_GetFactory()
{
    return new PVBusExclusiveMonitorFactory();
}
