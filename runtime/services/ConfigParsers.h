#pragma once

#include "runtime/services/Scanners.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

// Parsers of bit-field assignments ("CTRL[3:0]=0x5, STATUS=1"), name(argument)
// lists and call expressions. Ranges and positions follow the scanners.
namespace kl {

// A span of the text, read as a number when its first word is one.
struct SpecElement {
    bool present = false;
    uint64_t start = 0;
    uint64_t length = 0;
    uint64_t value = 0;
    bool isNumber = false;
};

struct BitFieldSide {
    SpecElement field;
    SpecElement msb;
    SpecElement lsb;
};

struct BitFieldAssignment {
    BitFieldSide left;
    BitFieldSide right;
};

// The raw scan of one side; starts and next are the end argument until set.
struct BitFieldSpan {
    bool complete = false;
    bool unclosedBracket = false;
    bool hasName = false;
    bool hasMsb = false;
    bool hasLsb = false;
    uint64_t nameStart = kNoPosition;
    uint64_t nameLength = 0;
    uint64_t msbStart = kNoPosition;
    uint64_t msbLength = 0;
    uint64_t lsbStart = kNoPosition;
    uint64_t lsbLength = 0;
    bool msbIsNumber = false;
    bool lsbIsNumber = false;
    uint64_t msbValue = 0;
    uint64_t lsbValue = 0;
    uint64_t next = kNoPosition;
};

struct TextSpan {
    std::string text;
    uint64_t start = 0;
    uint64_t end = 0;
};

struct NameArgumentItem {
    TextSpan name;
    std::vector<TextSpan> arguments;
};

struct CallNode {
    CallNode* parent = nullptr;
    uint64_t start = 0;          // after the '(' or ',' that opened the node
    uint64_t end = kNoPosition;  // the ',' or ')' that ended it
    std::string name;
    std::vector<std::unique_ptr<CallNode>> children;

    CallNode() = default;
    CallNode(const CallNode&) = delete;
    CallNode& operator=(const CallNode&) = delete;
    ~CallNode();
};

// root owns the whole tree; node is the node the parse ended on.
struct CallTree {
    std::unique_ptr<CallNode> root;
    CallNode* node = nullptr;
    uint64_t position = kNoPosition;
};

BitFieldSpan scanBitFieldSide(const std::string& text, uint64_t start, uint64_t end);
ParseOutcome parseBitFieldSpec(std::ostream& err, const std::string& text, BitFieldSide& side,
                               uint64_t start, uint64_t end);
ParseOutcome parseBitFieldAssignment(std::ostream& err, const std::string& text,
                                     BitFieldAssignment& assignment, uint64_t start, uint64_t end);
// Stops at the end or at a byte other than ',' after an assignment; the caller
// judges what follows.
ParseOutcome parseBitFieldList(std::ostream& err, const std::string& text,
                               std::vector<BitFieldAssignment>& assignments, uint64_t start,
                               uint64_t end);

void printSpecElement(std::ostream& out, const SpecElement& element, const std::string& text);
void printBitFieldSide(std::ostream& out, const BitFieldSide& side, const std::string& text);
void printBitFieldAssignment(std::ostream& out, const BitFieldAssignment& assignment,
                             const std::string& text);
void printBitFieldList(std::ostream& out, const std::vector<BitFieldAssignment>& assignments,
                       const std::string& text);
void describeBitFieldSpan(std::ostream& out, const BitFieldSpan& span, const std::string& text);

TextSpan makeTextSpan(const std::string& text, uint64_t from, uint64_t to);
// Reports errors on err when it is not null.
ParseOutcome parseNameArgumentList(const std::string& text, std::vector<NameArgumentItem>& items,
                                   std::ostream* err, uint64_t start, uint64_t end);
void printNameArgumentItem(std::ostream& out, const NameArgumentItem& item);

CallTree parseCallTree(const std::string& text);
void printCallNode(std::ostream& out, const CallNode& node);

// The text, then carets under [from, to) and "--- HERE", each line after prefix.
void writeSpanPointer(std::ostream& out, const std::string& text, uint64_t from, uint64_t to,
                      bool trimSpan, const std::string& prefix);

} // namespace kl
