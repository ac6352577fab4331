/*
 * Checks what the port types of the bus layer publish: the behaviours each port lists, their order
 * and direction, and the protocol identifier. A table of small factories makes one port per case,
 * and a helper turns its behaviours into entries that can be compared and printed. Further tests
 * pin the default slave configuration and follow a signal state through an unbound, a bound and a
 * connected port.
 */
#include "bus/BusProtocol.h"
#include "bus/AddressMapControl.h"
#include "bus/BusSlaveControl.h"
#include "bus/TransactionMasterControl.h"
#include "runtime/core/Signal.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A behaviour as a port lists it: name and 'S'lave, 'M'aster or 'P'eer.
struct Entry {
    std::string name;
    char kind;
    bool operator==(const Entry& o) const { return name == o.name && kind == o.kind; }
};

// GoogleTest uses this when a comparison fails, so a mismatch prints as entries like read/S.
std::ostream& operator<<(std::ostream& out, const Entry& e)
{
    return out << e.name << "/" << e.kind;
}

// Keeps the port's own order and takes the kind from the connector: a directed one gives M or S, a
// peer gives P. One that is neither keeps the question mark, which no expected entry uses, so it
// shows up as a failure.
std::vector<Entry> listed(const kl::Port& port)
{
    std::vector<Entry> out;
    for (const auto& b : port.behaviours()) {
        char kind = '?';
        if (const kl::DirectedConnectorBase* d = b.connector->asDirectedConnector())
            kind = d->direction() == kl::DirectedConnectorBase::Master ? 'M' : 'S';
        else if (b.connector->asPeerConnector() != nullptr)
            kind = 'P';
        out.push_back({b.name, kind});
    }
    return out;
}

struct PortCase {
    const char* name;
    // Returns the port as its base type, so one loop can handle unrelated port classes.
    std::function<std::unique_ptr<kl::Port>()> make;
    std::string protocol;
    std::vector<Entry> behaviours;
};

// The lists are compared element by element, so the order counts: a behaviour added to a port has
// to be added here at the same position.
TEST(BusPorts, BehavioursInProtocolOrderWithKindsAndIdentifiers)
{
    const PortCase cases[] = {
        {"Bus",
         [] { return std::make_unique<pv::Bus>(); },
         "TAV::pv.PVBus",
         {{"read", 'S'},
          {"write", 'S'},
          {"debugRead", 'S'},
          {"debugWrite", 'S'},
          {"busMapChanged", 'M'},
          {"discoverDownstreamChildDVMNodes", 'S'},
          {"discoverUpstreamParentDVMNodes", 'M'},
          {"hqxSnoopRequest", 'M'},
          {"debugHQXSnoopRequest", 'M'},
          {"doReadAccess", 'S'},
          {"doWriteAccess", 'S'}}},
        {"Device",
         [] { return std::make_unique<pv::Device>(); },
         "TAV::pv.PVDevice",
         {{"read", 'S'}, {"write", 'S'}, {"debugRead", 'S'}, {"debugWrite", 'S'}, {"revokePrefetch", 'M'}}},
        {"BusSlaveControl",
         [] { return std::make_unique<pv::BusSlaveControl>(); },
         "",
         {{"setFillPattern", 'S'},
          {"setAccess", 'S'},
          {"getReadStorage", 'S'},
          {"getWriteStorage", 'S'},
          {"getRegionIterHandle", 'S'},
          {"getNextRegionInfo", 'S'},
          {"closeRegionIterHandle", 'S'},
          {"provideReadStorage", 'S'},
          {"provideReadStorageEx", 'S'},
          {"provideWriteStorage", 'S'},
          {"provideWriteStorageEx", 'S'},
          {"provideReadWriteStorage", 'S'},
          {"provideReadWriteStorageEx", 'S'},
          {"configure", 'S'},
          {"reset", 'S'}}},
        {"AddressMapControl",
         [] { return std::make_unique<pv::AddressMapControl>(); },
         "",
         {{"mapRange", 'S'}, {"unmapRange", 'S'}, {"mapDefault", 'S'}}},
        {"TransactionMasterControl",
         [] { return std::make_unique<pv::TransactionMasterControl>(); },
         "",
         {{"createTransactionGenerator", 'S'},
          {"createStreamingTransactionGenerator", 'S'},
          {"createRandomContextTransactionGenerator", 'S'},
          {"reset", 'S'}}},
        {"Signal", [] { return std::make_unique<kl::Signal>(); }, "TAV::kl.Signal", {{"setValue", 'P'}}},
    };
    for (const PortCase& c : cases) {
        std::unique_ptr<kl::Port> port = c.make();
        EXPECT_EQ(listed(*port), c.behaviours) << c.name;
        EXPECT_EQ(port->getProtocolID(), c.protocol) << c.name;
    }
}

TEST(BusPorts, SlaveConfigDefaults)
{
    pv::slave_config_t config;
    // The set bits are 0 to 5, 11 to 16, 18, 22 and 23. These are the same operation codes that
    // the slave tests expect to reach memory while the mask is untouched.
    EXPECT_EQ(config.operationMask, 0xC5F83Fu);
    EXPECT_FALSE(config.deviceAcceptsSpecial);
    EXPECT_FALSE(config.memoryPerformsAtomics);
    EXPECT_FALSE(config.performDatalessRequests);
    EXPECT_FALSE(config.slaveHandlesExclusive);
    EXPECT_FALSE(config.trackUnwrittenData);
}

// Keeps the states in order of arrival, repeats included.
class Line {
public:
    void setValue(kl::Signal::State state) { states.push_back(state); }
    std::vector<kl::Signal::State> states;
};

// An unbound signal swallows the call and prints nothing to standard error.
TEST(Signal, UnboundCallDoesNothingAndABindingTakesOver)
{
    kl::Signal signal;
    testsupport::OutputCapture out(2);
    signal.setValue(kl::Signal::Set);
    EXPECT_EQ(out.stop(), "");

    Line line;
    // The Set sent earlier is not replayed to the new binding, so the recorded list starts with
    // Clear.
    kl::bindMemberBehaviour<&Line::setValue>(signal.setValue, &line);
    signal.setValue(kl::Signal::Clear);
    signal.setValue(kl::Signal::Set);
    EXPECT_EQ(line.states, (std::vector<kl::Signal::State>{kl::Signal::Clear, kl::Signal::Set}));
}

// The driver has no handler of its own; the call crosses the connection and runs the receiver's.
TEST(Signal, ConnectedPeerReceivesTheState)
{
    kl::Signal driver;
    kl::Signal receiver;
    Line line;
    kl::bindMemberBehaviour<&Line::setValue>(receiver.setValue, &line);
    ASSERT_TRUE(driver.connect(&receiver));
    driver.setValue(kl::Signal::Clear);
    EXPECT_EQ(line.states, (std::vector<kl::Signal::State>{kl::Signal::Clear}));
}

} // namespace
