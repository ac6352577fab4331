#include "runtime/services/ConfigParsers.h"

#include "runtime/services/TextConversions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using kl::kNoPosition;
constexpr uint64_t npos = kNoPosition;

std::string hex(uint64_t value)
{
    std::ostringstream out;
    kl::writeHex64(out, value);
    return out.str();
}

std::string bitFieldReport(const std::string& message, const std::string& text, size_t column)
{
    return message + ":-\n    " + text + "\n    " + std::string(column, ' ') + "^-- HERE\n";
}

TEST(ConfigParsers, ReadsBitFieldAssignmentParts)
{
    const std::string text = "CTRL[3:0]=0x5";
    kl::BitFieldAssignment a;
    std::ostringstream err;
    const kl::ParseOutcome r = kl::parseBitFieldAssignment(err, text, a, 0, npos);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.position, npos);
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(a.left.field.present);
    EXPECT_FALSE(a.left.field.isNumber);
    EXPECT_EQ(text.substr(a.left.field.start, a.left.field.length), "CTRL");
    EXPECT_TRUE(a.left.msb.isNumber);
    EXPECT_EQ(a.left.msb.value, 3u);
    EXPECT_TRUE(a.left.lsb.isNumber);
    EXPECT_EQ(a.left.lsb.value, 0u);
    EXPECT_TRUE(a.right.field.isNumber);
    EXPECT_EQ(a.right.field.value, 5u);
    EXPECT_FALSE(a.right.msb.present);
    EXPECT_FALSE(a.right.lsb.present);
}

TEST(ConfigParsers, ParsesBitFieldLists)
{
    struct Case {
        std::string text;
        bool ok;
        uint64_t position;
        std::string printed;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"CTRL[3:0]=0x5", true, npos, "CTRL[" + hex(3) + ":" + hex(0) + "]=" + hex(5), ""},
        {"CTRL[3:0]=0x5, STATUS=1", true, npos,
         "CTRL[" + hex(3) + ":" + hex(0) + "]=" + hex(5) + ", STATUS=" + hex(1), ""},
        {"  A [ 7 ] = 2 , B=3 ", true, npos, "A[" + hex(7) + "]=" + hex(2) + ", B=" + hex(3), ""},
        {"A[B[2]:0]=1", true, npos, "A[B[2]:" + hex(0) + "]=" + hex(1), ""},
        {"A[ n + 1 : lo ]=x[1]", true, npos, "A[n + 1:lo]=x[" + hex(1) + "]", ""},
        {"A=1 B=2", true, 4, "A=" + hex(1), ""},
        {"A=1;", true, npos, "A=1;", ""},
        {"CTRL[3", false, npos, "", bitFieldReport("Expected ']'", "CTRL[3", 6)},
        {"CTRL[3:0", false, npos, "", bitFieldReport("Expected ']'", "CTRL[3:0", 8)},
        {"CTRL[ ", false, npos, "", bitFieldReport("Expected ']'", "CTRL[ ", 6)},
        {"CTRL[]", false, 5, "",
         bitFieldReport("Field's MSB expression should be non-zero in length", "CTRL[]", 5)},
        {"CTRL[3:]", false, 7, "",
         bitFieldReport("Field's LSB expression should be non-zero in length", "CTRL[3:]", 7)},
        {"=5", false, 0, "", bitFieldReport("Expected a field name", "=5", 0)},
        {"", false, npos, "", bitFieldReport("Expected a field name", "", 0)},
        {"A=", false, npos, "", bitFieldReport("Expected a field name", "A=", 2)},
        {"A=[3]", false, 2, "", bitFieldReport("Expected a field name", "A=[3]", 2)},
        {"CTRL", false, npos, "",
         bitFieldReport("Expected '=' but found end of string!", "CTRL", 4)},
        {"CTRL[3]5", false, 7, "", bitFieldReport("Expected '='", "CTRL[3]5", 7)},
        {"A]=1", false, 1, "", bitFieldReport("Expected '='", "A]=1", 1)},
        {"A=1,", false, npos, "A=" + hex(1), bitFieldReport("Expected a field name", "A=1,", 4)},
        {"A=1, B=2[", false, npos, "A=" + hex(1), bitFieldReport("Expected ']'", "A=1, B=2[", 9)},
    };
    for (const Case& c : cases) {
        std::vector<kl::BitFieldAssignment> list;
        std::ostringstream err, printed;
        const kl::ParseOutcome r = kl::parseBitFieldList(err, c.text, list, 0, npos);
        kl::printBitFieldList(printed, list, c.text);
        EXPECT_EQ(r.ok, c.ok) << c.text;
        EXPECT_EQ(r.position, c.position) << c.text;
        EXPECT_EQ(printed.str(), c.printed) << c.text;
        EXPECT_EQ(err.str(), c.report) << c.text;
    }
}

TEST(ConfigParsers, BitFieldParsersHonourTheRange)
{
    std::vector<kl::BitFieldAssignment> list;
    std::ostringstream err;
    kl::ParseOutcome r = kl::parseBitFieldList(err, "x A=1 y", list, 2, 5);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.position, 5u);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].right.field.value, 1u);

    // The report shows the whole text, the caret at the absolute column.
    kl::BitFieldAssignment a;
    r = kl::parseBitFieldAssignment(err, "x, CTRL[", a, 3, npos);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.position, npos);
    EXPECT_EQ(err.str(), bitFieldReport("Expected ']'", "x, CTRL[", 8));

    // A side that fails keeps the field it read.
    kl::BitFieldSide side;
    std::ostringstream sideErr;
    r = kl::parseBitFieldSpec(sideErr, "F[]", side, 0, npos);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(side.field.present);
    EXPECT_FALSE(side.msb.present);
}

TEST(ConfigParsers, PrintsPartialAssignments)
{
    const std::string text = "AB=7";
    kl::BitFieldAssignment a;
    a.left.field = {true, 0, 2, 0, false};
    std::ostringstream out;
    kl::printBitFieldAssignment(out, a, text);
    EXPECT_EQ(out.str(), "partial:[AB=]");
}

TEST(ConfigParsers, DescribesBitFieldSpans)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CTRL[3:0]=5", "bitspec: field:CTRL msb:3(" + hex(3) + ") lsb:0(" + hex(0) +
                            ") trailing:=5"},
        {"CTRL[3", "mismatched: field:CTRL msb:3"},
        {"[]", "bitspec: field:(null) msb:(null)"},
        {"A[x:]", "bitspec: field:A msb:x lsb:(null)"},
        {"A[B[1]]", "bitspec: field:A msb:B[1]"},
        {"A = 1", "field:A trailing:= 1"},
        {"A", "field:A"},
        {" ", ""},
    };
    for (const auto& [text, description] : cases) {
        std::ostringstream out;
        kl::describeBitFieldSpan(out, kl::scanBitFieldSide(text, 0, npos), text);
        EXPECT_EQ(out.str(), description) << text;
    }
}

std::string nameListReport(const std::string& label, const std::string& text, size_t caret)
{
    return label + text + "\n" + std::string(label.size() + caret, ' ') + "^--- HERE\n";
}

TEST(ConfigParsers, ParsesNameArgumentLists)
{
    struct Case {
        std::string text;
        bool ok;
        uint64_t position;
        std::string items;
        std::string report;
    };
    const std::string comma = "Expected ',': ";
    const std::string more = "Expected more after ',': ";
    const std::string closing = "Expected ')': ";
    const std::string name = "Expected to find name : ";
    const std::string opening = "Expected to find '(' : ";
    const std::vector<Case> cases = {
        {"name(a, b(c, d)), other(x)", true, npos, "name(a, b(c, d)); other(x)", ""},
        {"", true, npos, "", ""},
        {" \t\n", true, npos, "", ""},
        {"f()", true, npos, "f()", ""},
        {"f(a,)", true, npos, "f(a, )", ""},
        {"f( a b ,\tc )\n", true, npos, "f(a b, c)", ""},
        {"a, b (x)", true, npos, "a, b(x)", ""},
        {"f(g(h(x)), y)", true, npos, "f(g(h(x)), y)", ""},
        {"f(a) g(b)", false, 5, "f(a)", nameListReport(comma, "f(a) g(b)", 5)},
        {"f(a))", false, 4, "f(a)", nameListReport(comma, "f(a))", 4)},
        {"f(a)(b)", false, 4, "f(a)", nameListReport(comma, "f(a)(b)", 4)},
        {"f(a),", false, npos, "f(a)", nameListReport(more, "f(a),", 5)},
        {"f(a), ", false, npos, "f(a)", nameListReport(more, "f(a), ", 6)},
        {"f(a", false, npos, "", nameListReport(closing, "f(a", 3)},
        {"f(a,(b)", false, npos, "", nameListReport(closing, "f(a,(b)", 7)},
        {"f(a), g(b", false, npos, "f(a)", nameListReport(closing, "f(a), g(b", 9)},
        {"(a)", false, 0, "", nameListReport(name, "(a)", 0)},
        {"f(a), (b)", false, 6, "f(a)", nameListReport(name, "f(a), (b)", 6)},
        {"f", false, npos, "", nameListReport(opening, "f", 1)},
        {"f(a), g", false, npos, "f(a)", nameListReport(opening, "f(a), g", 7)},
    };
    for (const Case& c : cases) {
        std::vector<kl::NameArgumentItem> items;
        std::ostringstream err, printed;
        const kl::ParseOutcome r = kl::parseNameArgumentList(c.text, items, &err, 0, npos);
        for (size_t i = 0; i < items.size(); ++i) {
            printed << (i > 0 ? "; " : "");
            kl::printNameArgumentItem(printed, items[i]);
        }
        EXPECT_EQ(r.ok, c.ok) << c.text;
        EXPECT_EQ(r.position, c.position) << c.text;
        EXPECT_EQ(printed.str(), c.items) << c.text;
        EXPECT_EQ(err.str(), c.report) << c.text;

        std::vector<kl::NameArgumentItem> quiet;
        const kl::ParseOutcome q = kl::parseNameArgumentList(c.text, quiet, nullptr, 0, npos);
        EXPECT_EQ(q.ok, r.ok) << c.text;
        EXPECT_EQ(q.position, r.position) << c.text;
        EXPECT_EQ(quiet.size(), items.size()) << c.text;
    }
}

TEST(ConfigParsers, NameArgumentSpansAndRanges)
{
    const std::string text = "xx  f ( a , b(c) ) ";
    std::vector<kl::NameArgumentItem> items;
    kl::ParseOutcome r = kl::parseNameArgumentList(text, items, nullptr, 2, npos);
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name.text, "f");
    EXPECT_EQ(items[0].name.start, 4u);
    EXPECT_EQ(items[0].name.end, 5u);
    ASSERT_EQ(items[0].arguments.size(), 2u);
    EXPECT_EQ(items[0].arguments[0].start, 8u);
    EXPECT_EQ(items[0].arguments[0].end, 9u);
    EXPECT_EQ(items[0].arguments[1].text, "b(c)");
    EXPECT_EQ(items[0].arguments[1].start, 12u);

    // The report repeats the range only, the caret counted from its start.
    std::ostringstream err;
    items.clear();
    r = kl::parseNameArgumentList("xx f(a) g yy", items, &err, 3, 9);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.position, 8u);
    EXPECT_EQ(err.str(), nameListReport("Expected ',': ", "f(a) g", 5));
}

struct NodeShape {
    std::string name;
    uint64_t start, end;
};

std::string printed(const kl::CallNode& node)
{
    std::ostringstream out;
    kl::printCallNode(out, node);
    return out.str();
}

TEST(ConfigParsers, ParsesCallTrees)
{
    struct Case {
        std::string text;
        uint64_t position;
        std::string tree;      // printed from the root
        std::string nodeName;  // of the node the parse ended on
        bool endsOnRoot;
    };
    const std::vector<Case> cases = {
        {"f(g(x), y)", npos, "f(g(x), y)", "f", true},
        {" f ( g ( x ) ,y ) ", npos, "f(g(x), y)", "f", true},
        {"f", npos, "f", "f", true},
        {"f()", npos, "f()", "f", true},
        {"f(a, , b)", npos, "f(a, , b)", "f", true},
        {"f(g(x) , y)", npos, "f(g(x), y)", "f", true},
        {"f(g(x) z)", 7, "f(g(x))", "g", false},
        {"f(g(x) z, y)", 6, "f(g(x))", "g", false},
        {"a, b", 1, "a", "a", true},
        {"a)", 1, "a", "a", true},
        {"f(x) y", 5, "f(x)", "f", true},
        {"f(x),", 4, "f(x)", "f", true},
        {"f(x", npos, "f(x)", "x", false},
        {"f(g(x), y", npos, "f(g(x), y)", "y", false},
        {"f(", npos, "f()", "", false},
        // A closed child keeps its name when the text ends or a '(' follows.
        {"f(g(x)", npos, "f(g(x))", "g", false},
        {"f(g(x) h(y))", 7, "f(g(x))", "g", false},
        {"f(g(x)(y))", 6, "f(g(x))", "g", false},
    };
    for (const Case& c : cases) {
        const kl::CallTree tree = kl::parseCallTree(c.text);
        ASSERT_NE(tree.root, nullptr) << c.text;
        ASSERT_NE(tree.node, nullptr) << c.text;
        EXPECT_EQ(tree.position, c.position) << c.text;
        EXPECT_EQ(printed(*tree.root), c.tree) << c.text;
        EXPECT_EQ(tree.node->name, c.nodeName) << c.text;
        EXPECT_EQ(tree.node == tree.root.get(), c.endsOnRoot) << c.text;
        EXPECT_EQ(tree.node->parent == nullptr, c.endsOnRoot) << c.text;
    }
    for (const char* blank : {"", " \t\n"}) {
        const kl::CallTree tree = kl::parseCallTree(blank);
        EXPECT_EQ(tree.root, nullptr);
        EXPECT_EQ(tree.node, nullptr);
        EXPECT_EQ(tree.position, npos);
    }
}

TEST(ConfigParsers, CallTreeNodePositions)
{
    const kl::CallTree tree = kl::parseCallTree("f(g(x), y)");
    const kl::CallNode& f = *tree.root;
    ASSERT_EQ(f.children.size(), 2u);
    const kl::CallNode& g = *f.children[0];
    const kl::CallNode& y = *f.children[1];
    ASSERT_EQ(g.children.size(), 1u);
    const kl::CallNode& x = *g.children[0];
    const std::vector<std::pair<const kl::CallNode*, NodeShape>> shapes = {
        {&f, {"f", 0, npos}}, {&g, {"g", 2, 6}}, {&x, {"x", 4, 5}}, {&y, {"y", 7, 9}}};
    for (const auto& [node, shape] : shapes) {
        EXPECT_EQ(node->name, shape.name);
        EXPECT_EQ(node->start, shape.start) << shape.name;
        EXPECT_EQ(node->end, shape.end) << shape.name;
    }
    EXPECT_EQ(x.parent, &g);
    EXPECT_EQ(y.parent, &f);

    const kl::CallTree open = kl::parseCallTree("f(");
    EXPECT_EQ(open.node->start, npos);
}

TEST(ConfigParsers, DeeplyNestedCallTreeIsPrintedAndFreed)
{
    constexpr int kDepth = 400000;
    std::string text;
    for (int i = 0; i < kDepth; ++i)
        text += "a(";
    text += "x";
    text += std::string(kDepth, ')');
    kl::CallTree tree = kl::parseCallTree(text);
    EXPECT_EQ(tree.position, npos);
    EXPECT_EQ(printed(*tree.root), text);
    tree.root.reset();
}

TEST(ConfigParsers, WritesSpanPointers)
{
    struct Case {
        std::string text;
        uint64_t from, to;
        bool trim;
        std::string prefix;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"abc def", 4, 7, false, "> ", "> abc def\n>     ^^^--- HERE\n"},
        {"abc def", 3, 7, true, "", "abc def\n    ^^^--- HERE\n"},
        {"abc def", 3, 7, false, "", "abc def\n   ^^^^--- HERE\n"},
        {"abc", 1, 1, false, "", "abc\n ^--- HERE\n"},
        {"abc", 1, npos, false, "", "abc\n ^^--- HERE\n"},
        {"abc", 1, 100, false, "", "abc\n ^^--- HERE\n"},
        {"a   b", 1, 4, true, "", "a   b\n ^^^--- HERE\n"},
        {"a\tb c", 1, 5, true, "", "a\tb c\n ^^^^--- HERE\n"},
        {"ab ", 0, 3, true, "", "ab \n^^--- HERE\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        kl::writeSpanPointer(out, c.text, c.from, c.to, c.trim, c.prefix);
        EXPECT_EQ(out.str(), c.expected) << c.text << " " << c.from;
    }
}

} // namespace
