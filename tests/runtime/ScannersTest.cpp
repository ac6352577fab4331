#include "runtime/services/Scanners.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kl::kNoPosition;

struct NameCase {
    const char* text;
    uint64_t start;
    uint64_t end;
    bool ok;
    uint64_t position;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c)
{
    return out << "'" << c.text << "' [" << c.start << ", " << c.end << ")";
}

class ScopedNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ScopedNameTest, ScansIdentifiersJoinedByScope)
{
    const NameCase& c = GetParam();
    const kl::ParseOutcome outcome = kl::scanScopedName(c.text, c.start, c.end);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.position, c.position);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScopedNameTest,
                         testing::Values(NameCase{"TAV", 0, kNoPosition, true, kNoPosition},
                                         NameCase{"TAV::kl::x_1", 0, kNoPosition, true, kNoPosition},
                                         NameCase{"_a9", 0, 3, true, 3},
                                         // The end argument is reported as passed, not clipped.
                                         NameCase{"a::b", 0, 100, true, 100},
                                         // A range that ends inside the text.
                                         NameCase{"a::b::c", 0, 4, true, 4},
                                         NameCase{"x a::b", 2, kNoPosition, true, kNoPosition},
                                         NameCase{"", 0, kNoPosition, false, kNoPosition},
                                         NameCase{"abc", 3, kNoPosition, false, kNoPosition},
                                         NameCase{"abc", 7, 9, false, 9},
                                         NameCase{"abc", 1, 1, false, 1},
                                         NameCase{"9abc", 0, kNoPosition, false, 0},
                                         NameCase{"a::9", 0, kNoPosition, false, 3},
                                         NameCase{"a:b", 0, kNoPosition, false, 1},
                                         NameCase{"a:", 0, kNoPosition, false, 1},
                                         NameCase{"a::", 0, kNoPosition, false, kNoPosition},
                                         NameCase{"a::b", 0, 3, false, 3},
                                         NameCase{"a.b", 0, kNoPosition, false, 1},
                                         NameCase{"a b", 0, kNoPosition, false, 1},
                                         NameCase{"\xc3\xa9t\xc3\xa9", 0, kNoPosition, false, 0}));

class QualifiedNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(QualifiedNameTest, ScansScopedNameDotMember)
{
    const NameCase& c = GetParam();
    const kl::ParseOutcome outcome = kl::scanQualifiedName(c.text, c.start, c.end);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.position, c.position);
}

INSTANTIATE_TEST_SUITE_P(Cases, QualifiedNameTest,
                         testing::Values(NameCase{"TAV::kl.Signal", 0, kNoPosition, true, kNoPosition},
                                         NameCase{"TAV::pv.PVBus", 0, kNoPosition, true, kNoPosition},
                                         NameCase{"a.b", 0, 3, true, 3},
                                         NameCase{"a.b", 0, 50, true, 50},
                                         NameCase{"a.bc.d", 0, 4, true, 4},
                                         // A plain scoped name: fails at the end argument.
                                         NameCase{"TAV::kl", 0, kNoPosition, false, kNoPosition},
                                         NameCase{"TAV::kl", 0, 20, false, 20},
                                         NameCase{"", 0, kNoPosition, false, kNoPosition},
                                         NameCase{"a.b", 5, kNoPosition, false, kNoPosition},
                                         // Failing at start reports start.
                                         NameCase{"::kl.Signal", 0, kNoPosition, false, 0},
                                         NameCase{"x .a", 1, kNoPosition, false, 1},
                                         NameCase{"TAV::.Signal", 0, kNoPosition, false, 5},
                                         NameCase{"TAV::kl.", 0, kNoPosition, false, kNoPosition},
                                         NameCase{"TAV::kl.9", 0, kNoPosition, false, 8},
                                         NameCase{"TAV::kl.Signal ", 0, kNoPosition, false, 14},
                                         NameCase{"TAV::kl.Signal.x", 0, kNoPosition, false, 14},
                                         NameCase{"TAV:kl.Signal", 0, kNoPosition, false, 3},
                                         NameCase{"TAV::kl::", 0, kNoPosition, false, kNoPosition}));

} // namespace
