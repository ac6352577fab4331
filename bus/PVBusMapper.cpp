/*
 * Holds the part of the bus mapper that works with port counts known only at run time, and the
 * factories for its five sizes. initialise receives the port arrays, publishes the ports and binds
 * their behaviours; readPolicies then turns parameter texts into codes, and bindPolicies acts on
 * them, so that order matters. Traffic to be forwarded is joined port to port through a bit mask,
 * while handled traffic is bound to the mapper's own methods. tearDown takes everything apart in a
 * fixed order and can run a second time.
 */
#include "bus/PVBusMapper.h"

#include "bus/SingleValueSlave.h"
#include "debug/VEXITraceStub.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/KRComponentFactory.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"
#include "trace/BypassTraceConsumer.h"
#include "trace/TraceFieldDescription.h"

#include <atomic>

namespace pv {

namespace {

constexpr int32_t kBoolean = 2;

// Each name serves both the lookup and the error text, so the two cannot drift apart.
const char* const kDVMUpstreamParameter = "handling_of_dvm_messages_from_upstream";
const char* const kDVMDownstreamParameter = "handling_of_dvm_messages_from_downstream";
const char* const kSnoopParameter = "handling_of_upstream_snoop_requests";
const char* const kBusMapChangedParameter = "handling_of_upstream_busmapchanged";

const char* const kDVMHelp = "Allowed values are:-\n"
                             "    'terminate' -- terminate all DVM messages in the specified direction\n"
                             "    'handle'    -- call the handleUpstreamDVMMessage/handleDownstreamDVMMessage "
                             "behaviours\n"
                             "                   on the PVBusMapper control port.\n"
                             "    'forward'   -- forward all DVM messages in the specified direction across the "
                             "PVBusMapper\n";
const char* const kSnoopHelp = "Allowed values are:-\n"
                               "    'terminate' -- terminate all snoop requests\n"
                               "    'forward'   -- forward all snoop requests\n";
const char* const kBusMapChangedHelp =
    "Allowed values are:-\n"
    "    'forward'                  -- forward all busmapchanged events upstream\n"
    "    'use_remapdecisiongroup'   -- breaks the recursion in propagating busmapchanged events upstream in rare\n"
    "                                  topologies with loops and uses a remapdecisiongroup to safely propagate the\n"
    "                                  event upstream.\n";

// Shared by the two DVM parameters and the snoop parameter. The comparison is exact and
// case-sensitive, so "Forward" yields kPolicyError; the caller reports the error.
int32_t parseForwardTerminateHandle(const std::string& text)
{
    if (text == "forward")
        return PVBusMapperCore::kForward;
    if (text == "terminate")
        return PVBusMapperCore::kTerminate;
    if (text == "handle")
        return PVBusMapperCore::kHandle;
    return PVBusMapperCore::kPolicyError;
}

// Has its own error code, since this parameter accepts a different set of words from the other
// three.
int32_t parseBusMapChanged(const std::string& text)
{
    if (text == "forward")
        return PVBusMapperCore::kBusMapChangedForward;
    if (text == "use_remapdecisiongroup")
        return PVBusMapperCore::kUseRemapDecisionGroup;
    return PVBusMapperCore::kBusMapChangedError;
}

// Gives one complete line with its line break, so that readPolicies can string several together.
std::string unknownValue(const char* parameter, const std::string& text)
{
    return std::string("Parameter '") + parameter + "' is an unknown value '" + text + "'\n";
}

} // namespace

void PVBusMapperCore::bus_deadlock_trace_t::defineEvent()
{
    // The defaults apply only where no name or description has been set already.
    if (*GetName() == '\0')
        setName("ArchMsg.Warning.BusDeadlockDetected");
    if (*GetDescription() == '\0')
        setDescription("A potential bus deadlock has been detected");
    // The three fields follow the argument order of fire.
    addField(this, "INTERMEDIARY_RESET", TraceFieldDescription("Bus mapper intermediary reset"), kBoolean, 1, 0);
    addField(this, "INTERCONNECT_RESET", TraceFieldDescription("Downstream bus interconnect reset"), kBoolean, 1, 0);
    addField(this, "SLAVE_RESET", TraceFieldDescription("Downstream bus slave reset"), kBoolean, 1, 0);
}

void PVBusMapperCore::bus_deadlock_trace_t::fire(bool intermediaryReset, bool interconnectReset, bool slaveReset)
{
    emit(intermediaryReset, interconnectReset, slaveReset);
}

void PVBusMapperCore::bus_active_during_reset_t::defineEvent()
{
    if (*GetName() == '\0')
        setName("ArchMsg.Error.BusActiveDuringReset");
    if (*GetDescription() == '\0')
        setDescription("Transactions recieved at the bus slave port whilst reset was asserted");
}

void PVBusMapperCore::bus_active_during_reset_t::fire()
{
    // The event has no fields; that it occurs is the whole message.
    emit();
}

// Just stores the counts. The port arrays belong to the derived variant, whose members are
// constructed after this base, so the ports are bound later in initialise.
PVBusMapperCore::PVBusMapperCore(const std::string& instanceName, kl::SimulationContext* context,
                                 uint32_t upstreamCount, uint32_t downstreamCount)
    : kl::Component(instanceName, context), upstreamNodes(this), downstreamNodes(this), upstreamCount_(upstreamCount),
      downstreamCount_(downstreamCount)
{
}

PVBusMapperCore::~PVBusMapperCore()
{
    // By now the members of the derived variant are destroyed, so this call must not touch the
    // port arrays; the null checks in tearDown see to that once an earlier run has cleared the
    // pointers.
    tearDown();
}

void PVBusMapperCore::tearDown()
{
    arcs.clear();
    // The trace stub is dropped while the event sources registered with it, which are members,
    // still exist.
    traceStub_.reset();
    // Both inner ports let go of their slaves before the slaves are destroyed; the other way round
    // they would be left pointing at freed objects.
    acceptPort.disconnectAll();
    abortPort.disconnectAll();
    acceptSlave_.reset();
    abortSlave_.reset();
    // Remembered decisions go while the ports they were made on are still there.
    decisionGroup_.invalidateAll();
    // The routes kept through channel handlers end too: a handler would go on through the ports below.
    forEachHandler([](ChannelHandlerBase* handler) { handler->ownerGone(); });
    reset.disconnectAll();
    control.disconnectAll();
    // The port arrays are the variant's: gone already when this runs from the base's destructor.
    for (uint32_t i = 0; downstream_ != nullptr && i < downstreamCount_; ++i)
        downstream_[i].disconnectAll();
    for (uint32_t i = 0; upstream_ != nullptr && i < upstreamCount_; ++i)
        upstream_[i].disconnectAll();
    // Clearing the pointers makes a second run skip the port loops above.
    downstream_ = nullptr;
    upstream_ = nullptr;
    adapters_ = nullptr;
}

// Takes the port and adapter arrays without owning them. They need room for upstreamCount_ and
// downstreamCount_ entries, and at least one upstream port, because bindPolicies uses upstream_[0]
// directly.
void PVBusMapperCore::initialise(Bus* upstream, Bus* downstream, LegacyAccessAdapter* adapters,
                                 const kl::Params& params)
{
    upstream_ = upstream;
    downstream_ = downstream;
    adapters_ = adapters;
    // One adapter for each upstream port, set up with the port it serves.
    for (uint32_t i = 0; i < upstreamCount_; ++i)
        adapters[i].setUp(&upstream_[i], getHierarchicalName(), this);

    upstreamNodes.owner = this;
    downstreamNodes.owner = this;

    // The two built-in slaves differ only in this argument: 1 for the one that aborts, 0 for the
    // one that accepts.
    SingleValueSlaveConfig aborting(1);
    SingleValueSlaveConfig accepting(0);
    abortSlave_ = createSingleValueSlave(aborting);
    acceptSlave_ = createSingleValueSlave(accepting);
    abortPort.connect(abortSlave_.get());
    acceptPort.connect(acceptSlave_.get());

    // A single port is published without an index, several with one. A 1-to-64 mapper is therefore
    // looked up as "pvbus_s" without a number but as "pvbus_m" with 0 to 63, as the bus logger
    // does.
    if (upstreamCount_ == 1) {
        publishPeerPort("pvbus_s", &upstream_[0]);
    } else {
        for (uint32_t i = 0; i < upstreamCount_; ++i)
            publishPeerPort("pvbus_s", &upstream_[i], i);
    }
    if (downstreamCount_ == 1) {
        publishPeerPort("pvbus_m", &downstream_[0]);
    } else {
        for (uint32_t i = 0; i < downstreamCount_; ++i)
            publishPeerPort("pvbus_m", &downstream_[i], i);
    }
    publishPeerPort("control", &control);
    publishPeerPort("reset", &reset);

    // The port number is bound along with the method, so that one method can serve all upstream
    // ports and still know where the access came in.
    for (uint32_t i = 0; i < upstreamCount_; ++i) {
        kl::bindOwnedMemberBehaviour<&PVBusMapperCore::doReadAccess>(upstream_[i].doReadAccess, int32_t(i), this);
        kl::bindOwnedMemberBehaviour<&PVBusMapperCore::doWriteAccess>(upstream_[i].doWriteAccess, int32_t(i), this);
    }
    kl::bindMemberBehaviour<&PVBusMapperCore::allBusMapChanging>(control.allBusMapChanging, this);
    kl::bindMemberBehaviour<&PVBusMapperCore::sendAllBusMapChangingToUpstreamPort>(
        control.sendAllBusMapChangingToUpstreamPort, this);
    kl::bindMemberBehaviour<&PVBusMapperCore::controlReset>(control.reset, this);
    kl::bindMemberBehaviour<&PVBusMapperCore::setValue>(reset.setValue, this);
    kl::bindMemberBehaviour<&PVBusMapperCore::frameworkReset>(controlPort().reset, this);

    // Must come before bindPolicies, which acts on the codes stored here.
    readPolicies(params);
    bindPolicies();

    busActivitySeen = false;
    resetSeen = false;
    addressesTranslated = false;

    busDeadlockTrace.defineEvent();
    busActiveDuringResetTrace.defineEvent();
    // Without a simulation context there is no stub, and the two events stay defined but
    // unregistered. tearDown copes with that, since resetting an empty pointer does nothing.
    if (getSimulationContext() != nullptr) {
        traceStub_ =
            std::make_unique<kr::VEXITraceStub>(getSimulationContext(), "PVBusMapper", getHierarchicalName(), this);
        traceStub_->trace().addTraceSource(&busDeadlockTrace);
        traceStub_->trace().addTraceSource(&busActiveDuringResetTrace);
    }
}

void PVBusMapperCore::readPolicies(const kl::Params& params)
{
    std::string upstreamText;
    std::string downstreamText;
    std::string snoopText;
    // An absent parameter leaves the policy at the value the member already had. The bus map
    // parameter below differs: it falls back to the text "forward".
    if (params.getText(kDVMUpstreamParameter, upstreamText))
        dvmFromUpstreamPolicy = parseForwardTerminateHandle(upstreamText);
    if (params.getText(kDVMDownstreamParameter, downstreamText))
        dvmFromDownstreamPolicy = parseForwardTerminateHandle(downstreamText);
    if (params.getText(kSnoopParameter, snoopText))
        snoopPolicy = parseForwardTerminateHandle(snoopText);
    const std::string busMapText = params.stringValue(kBusMapChangedParameter, "forward");
    busMapChangedPolicy = parseBusMapChanged(busMapText);

    // The errors are gathered and sent as one message. With both DVM parameters wrong, the text
    // has two error lines but the DVM help just once.
    std::string text;
    if (dvmFromUpstreamPolicy == kPolicyError)
        text += unknownValue(kDVMUpstreamParameter, upstreamText);
    if (dvmFromDownstreamPolicy == kPolicyError)
        text += unknownValue(kDVMDownstreamParameter, downstreamText);
    if (dvmFromUpstreamPolicy == kPolicyError || dvmFromDownstreamPolicy == kPolicyError)
        text += kDVMHelp;
    if (snoopPolicy == kPolicyError)
        text += unknownValue(kSnoopParameter, snoopText) + kSnoopHelp;
    if (busMapChangedPolicy == kBusMapChangedError)
        text += unknownValue(kBusMapChangedParameter, busMapText) + kBusMapChangedHelp;
    // Set-up goes on after the message. A policy left at its error code matches no case in
    // bindPolicies, so nothing is bound for that kind of traffic.
    if (!text.empty())
        message(text, -2);
}

void PVBusMapperCore::bindPolicies()
{
    // Collects the kinds of behaviour that are joined directly between ports. A kind that is
    // handled or terminated adds no bit.
    uint32_t mask = 0;
    if (snoopPolicy == kForward)
        mask = Bus::kBindHqxSnoopRequest | Bus::kBindDebugHQXSnoopRequest;
    // With "terminate" neither branch applies, so the mapper binds nothing for these messages and
    // they end here.
    if (dvmFromUpstreamPolicy == kForward)
        mask |= Bus::kBindDiscoverDownstreamChildDVMNodes;
    else if (dvmFromUpstreamPolicy == kHandle)
        kl::bindMemberBehaviour<&PVBusMapperCore::discoverDownstreamThroughUpstreamPort>(
            upstream_[0].discoverDownstreamChildDVMNodes, this);
    if (dvmFromDownstreamPolicy == kForward) {
        mask |= Bus::kBindDiscoverUpstreamParentDVMNodes;
    } else if (dvmFromDownstreamPolicy == kHandle) {
        // Each downstream port gets its own binding with its index, so the handler can tell which
        // port a message came from.
        for (uint32_t i = 0; i < downstreamCount_; ++i) {
            getArc(int32_t(i));
            kl::bindOwnedMemberBehaviour<&PVBusMapperCore::discoverUpstreamThroughDownstreamPort>(
                downstream_[i].discoverUpstreamParentDVMNodes, int32_t(i), this);
        }
    }
    // Both accepted policies bind the same method; only an unknown text leaves these events
    // unbound.
    if (busMapChangedPolicy == kBusMapChangedForward || busMapChangedPolicy == kUseRemapDecisionGroup) {
        for (uint32_t i = 0; i < downstreamCount_; ++i)
            kl::bindOwnedMemberBehaviour<&PVBusMapperCore::busMapChanged>(downstream_[i].busMapChanged, int32_t(i),
                                                                          this);
    }
    kl::bindMemberBehaviour<&PVBusMapperCore::getDVMNodesCanSendTo>(control.getDVMNodesCanSendTo, this);
    kl::bindMemberBehaviour<&PVBusMapperCore::getMyArcIdentifier>(control.getMyArcIdentifier, this);
    kl::bindMemberBehaviour<&PVBusMapperCore::printDVMNodes>(control.printDVMNodes, this);
    // Each downstream port is joined to upstream port 0 for the kinds in the mask. With the snoop
    // policy "handle" the snoop bits are absent from the mask, so the methods bound below do not
    // compete with a joined behaviour.
    for (uint32_t i = 0; i < downstreamCount_; ++i) {
        upstream_[0].bindBehaviours(downstream_[i], mask);
        if (snoopPolicy == kHandle) {
            kl::bindMemberBehaviour<&PVBusMapperCore::hqxSnoopRequestFromDownstream>(downstream_[i].hqxSnoopRequest,
                                                                                     this);
            kl::bindMemberBehaviour<&PVBusMapperCore::debugHQXSnoopRequestFromDownstream>(
                downstream_[i].debugHQXSnoopRequest, this);
        }
    }
    joinMask_ = mask;
    // Bound under every snoop policy, because the owner of the control port sends snoops on
    // through it. The bus logger calls it from its own snoop handler.
    kl::bindMemberBehaviour<&PVBusMapperCore::injectSnoopRequest>(control.injectSnoopRequest, this);
    kl::bindMemberBehaviour<&PVBusMapperCore::injectSnoopRequestOnUpstreamPort>(
        control.injectSnoopRequestOnUpstreamPort, this);
}

void PVBusMapperCore::frameworkReset(int level)
{
    (void)level;
    // The neighbours are looked for at reset and not during construction, because the ports may be
    // connected only after the mapper exists; the bus logger connects them once instantiate has
    // returned. The level makes no difference.
    discoverNeighbours();
}

namespace {

// Hand-written factories: one reference at creation, deleted at the last release; no component records.
template <uint32_t U, uint32_t D>
class MapperFactory : public kl::KRComponentFactory {
public:
    // The port counts are fixed by the factory's type, so the parameters cannot change them. Each
    // call creates a new mapper.
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override
    {
        return new PVBusMapper<U, D>(instanceName, context, params);
    }
};

} // namespace

// The first number counts the upstream ports and the second the downstream ports, so the cross bar
// has 256 inputs and 257 outputs.
class PVBusModifierFactory : public MapperFactory<1, 1> {};
class PVBusModifierx2Factory : public MapperFactory<1, 2> {};
class PVBusMapperFactory : public MapperFactory<1, 64> {};
class PVBusMapper128Factory : public MapperFactory<1, 128> {};
class PVBusCrossBarFactory : public MapperFactory<256, 257> {};

// Like the other getters below, this creates a new factory on each call. The caller holds its one
// reference and has to release it after use, or the factory is never deleted.
kl::ComponentFactory* PVBusModifier_GetFactory()
{
    return new PVBusModifierFactory();
}

kl::ComponentFactory* PVBusModifierx2_GetFactory()
{
    return new PVBusModifierx2Factory();
}

kl::ComponentFactory* PVBusMapper_GetFactory()
{
    return new PVBusMapperFactory();
}

kl::ComponentFactory* PVBusMapper128_GetFactory()
{
    return new PVBusMapper128Factory();
}

kl::ComponentFactory* PVBusCrossBar_GetFactory()
{
    return new PVBusCrossBarFactory();
}

// Instantiates the five sizes in full here, one line for each factory above. A new size needs a
// factory, a getter and a line in this list.
template class PVBusMapper<1, 1>;
template class PVBusMapper<1, 2>;
template class PVBusMapper<1, 64>;
template class PVBusMapper<1, 128>;
template class PVBusMapper<256, 257>;

} // namespace pv
