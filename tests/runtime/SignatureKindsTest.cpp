// Typed connectors over the result and argument kinds the board's protocols use.
#include "runtime/core/TypedConnector.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

struct Status {
    uint32_t code;
};
enum class Level : uint8_t { Low, High };
struct Transaction {
    uint64_t address;
    uint32_t data[4];
};

struct Device {
    std::string name = "dev";
    uint64_t counter = 0;

    // Adds a field from the front of the argument to the last array element, so a transaction cut
    // short or shifted on its way through the link changes the code: 0x100 + 7 = 0x107.
    Status read(Transaction t) { return Status{static_cast<uint32_t>(t.address + t.data[3])}; }
    std::string property(const std::string& key) { return key + "=" + name; }
    void rename(std::string& out) { out = name; }
    // Raises the counter before adding it, so two calls starting from 10 give 11, then 13. The sum
    // is right only if both calls reach the same device and the same caller variable.
    void advance(uint64_t& value) { value += ++counter; }
    Level level() const { return Level::High; }
    double rate() { return 2.5e6; }
    // The product is computed as int, so 200 doubled is 400, which fits uint16_t but not the
    // uint8_t it came from.
    uint16_t narrow(uint8_t a, bool flag) { return static_cast<uint16_t>(a * (flag ? 2 : 1)); }
    void print(std::ostream& out, const std::string& prefix) { out << prefix << name; }
    // Overwrites the counter, so the result doesn't depend on earlier calls. The doubles are
    // summed before truncation: 1 + 2 + 3 + uint64_t(0.25 + 0.75) = 7, while truncating each one
    // first would give 6.
    void provide(uint64_t a, uint64_t b, uint8_t* p, double x, double y) { counter = a + b + *p + uint64_t(x + y); }
    // Writes through limit unconditionally, so it must not be null. The returned pointer refers
    // into name and holds only while that string is unchanged and the device lives.
    const unsigned char* storage(uint64_t address, uint64_t* limit)
    {
        *limit = address + 1;
        return reinterpret_cast<const unsigned char*>(name.data());
    }
};

// A slave behaviour: the caller's end connects to the end the device binds.
template <class Signature>
struct Link {
    kl::SlaveConnector<Signature> caller;
    kl::SlaveConnector<Signature> callee;
    // Connects before any behaviour is bound; the tests bind to callee afterwards, so a call has
    // to find a member bound later than the connection.
    Link() { EXPECT_TRUE(caller.connect(&callee)); }
};

TEST(SignatureKinds, EachKindReachesTheBoundMemberThroughALink)
{
    Device d;

    Link<Status(Transaction)> read;
    kl::bindMemberBehaviour<&Device::read>(read.callee, &d);
    EXPECT_EQ(read.caller(Transaction{0x100, {0, 0, 0, 7}}).code, 0x107u);

    Link<std::string(const std::string&)> property;
    kl::bindMemberBehaviour<&Device::property>(property.callee, &d);
    EXPECT_EQ(property.caller("k"), "k=dev");

    Link<void(std::string&)> rename;
    kl::bindMemberBehaviour<&Device::rename>(rename.callee, &d);
    std::string out;
    rename.caller(out);
    EXPECT_EQ(out, "dev");

    Link<void(uint64_t&)> advance;
    kl::bindMemberBehaviour<&Device::advance>(advance.callee, &d);
    uint64_t value = 10;
    advance.caller(value);
    advance.caller(value);
    EXPECT_EQ(value, 13u);

    Link<Level()> level;
    kl::bindMemberBehaviour<&Device::level>(level.callee, &d);
    EXPECT_EQ(level.caller(), Level::High);

    Link<double()> rate;
    kl::bindMemberBehaviour<&Device::rate>(rate.callee, &d);
    EXPECT_DOUBLE_EQ(rate.caller(), 2.5e6);

    Link<uint16_t(uint8_t, bool)> narrow;
    kl::bindMemberBehaviour<&Device::narrow>(narrow.callee, &d);
    EXPECT_EQ(narrow.caller(200, true), 400);

    Link<void(std::ostream&, const std::string&)> print;
    kl::bindMemberBehaviour<&Device::print>(print.callee, &d);
    std::ostringstream text;
    print.caller(text, "> ");
    EXPECT_EQ(text.str(), "> dev");

    Link<void(uint64_t, uint64_t, uint8_t*, double, double)> provide;
    kl::bindMemberBehaviour<&Device::provide>(provide.callee, &d);
    uint8_t byte = 3;
    provide.caller(1, 2, &byte, 0.25, 0.75);
    EXPECT_EQ(d.counter, 7u);

    Link<const unsigned char*(uint64_t, uint64_t*)> storage;
    kl::bindMemberBehaviour<&Device::storage>(storage.callee, &d);
    uint64_t limit = 0;
    EXPECT_EQ(storage.caller(41, &limit), reinterpret_cast<const unsigned char*>(d.name.data()));
    EXPECT_EQ(limit, 42u);
}

TEST(SignatureKinds, UnboundCallsReturnTheZeroValueOfEachResultKind)
{
    // Both captures are in place before the first unbound call and are stopped in reverse order
    // after the last one.
    testsupport::OutputCapture out(1);
    testsupport::OutputCapture err(2);

    EXPECT_EQ(kl::SlaveConnector<Status(Transaction)>()(Transaction{1, {1, 2, 3, 4}}).code, 0u);
    EXPECT_EQ(kl::SlaveConnector<std::string(const std::string&)>()("x"), "");
    EXPECT_EQ(kl::SlaveConnector<bool()>()(), false);
    EXPECT_EQ(kl::SlaveConnector<uint64_t()>()(), 0u);
    EXPECT_EQ(kl::SlaveConnector<double()>()(), 0.0);
    // Low is the enumerator with value 0. The bound test returns High instead, so a defaulted
    // result can't pass for a delivered one.
    EXPECT_EQ(kl::SlaveConnector<Level()>()(), Level::Low);
    EXPECT_EQ(kl::PeerConnector<void*()>()(), nullptr);
    // With no result to compare, it is enough that the call returns.
    kl::PeerConnector<void(uint32_t, uint32_t)>()(1, 2);

    err.stop();
    out.stop();
}

} // namespace
