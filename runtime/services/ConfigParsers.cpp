#include "runtime/services/ConfigParsers.h"

#include "runtime/services/ScanHelpers.h"
#include "runtime/services/TextConversions.h"

#include <cstring>
#include <ostream>

namespace kl {

namespace {

using scan::clipEnd;
using scan::isBlank;
using scan::skipBlanks;
using scan::slice;

const char* const kExpectedClosingBracket = "Expected ']'";
const char* const kExpectedFieldName = "Expected a field name";
const char* const kEmptyMsb = "Field's MSB expression should be non-zero in length";
const char* const kEmptyLsb = "Field's LSB expression should be non-zero in length";
const char* const kExpectedEqualsAtEnd = "Expected '=' but found end of string!";
const char* const kExpectedEquals = "Expected '='";

const char* const kExpectedOpening = "Expected to find '(' : ";
const char* const kExpectedName = "Expected to find name : ";
const char* const kExpectedClosing = "Expected ')': ";
const char* const kExpectedComma = "Expected ',': ";
const char* const kExpectedMore = "Expected more after ',': ";

SpecElement makeSpecElement(const std::string& text, uint64_t start, uint64_t length)
{
    const NumberToken number = parseNumberToken(text, start, start + length, false);
    SpecElement element;
    element.present = true;
    element.start = start;
    element.length = length;
    element.value = number.value;
    element.isNumber = number.ok;
    return element;
}

bool endsFieldName(char c)
{
    return isBlank(c) || c == '[' || c == ']' || c == '=' || c == ',';
}

ParseOutcome reportBitFieldError(std::ostream& err, const std::string& text, const char* message,
                                 uint64_t at, uint64_t end)
{
    const uint64_t column = std::min<uint64_t>(at, text.size());
    err << message << ":-\n"
        << "    " << text << '\n'
        << "    " << std::string(column, ' ') << "^-- HERE\n";
    if (column == text.size() || column == kNoPosition)
        return ParseOutcome{false, end};
    return ParseOutcome{false, column};
}

void reportNameListError(std::ostream* err, const char* label, const std::string& text,
                         uint64_t start, uint64_t stop, uint64_t caret)
{
    if (err == nullptr)
        return;
    *err << label << slice(text, start, stop) << '\n'
         << std::string(std::strlen(label) + (caret - start), ' ') << "^--- HERE\n";
}

uint64_t firstNonBlank(const std::string& text, uint64_t from, uint64_t to)
{
    const uint64_t p = skipBlanks(text, from, to);
    return p < to ? p : kNoPosition;
}

std::string trimmedCopy(const std::string& text)
{
    std::string copy = text;
    trimBlanks(copy);
    return copy;
}

CallNode* appendCallNode(CallNode& parent, uint64_t start)
{
    parent.children.push_back(std::make_unique<CallNode>());
    CallNode* node = parent.children.back().get();
    node->parent = &parent;
    node->start = start;
    return node;
}

} // namespace

BitFieldSpan scanBitFieldSide(const std::string& text, uint64_t start, uint64_t end)
{
    const uint64_t stop = clipEnd(text, end);
    BitFieldSpan span;
    span.nameStart = span.msbStart = span.lsbStart = span.next = end;
    uint64_t p = skipBlanks(text, start, stop);
    if (p >= stop)
        return span;
    span.hasName = true;
    span.nameStart = p;
    while (p < stop && !endsFieldName(text[p]))
        ++p;
    span.nameLength = p - span.nameStart;
    p = skipBlanks(text, p, stop);
    if (p == stop)
        return span;
    if (text[p] != '[') {
        span.next = p;
        return span;
    }
    span.unclosedBracket = true;
    p = skipBlanks(text, p + 1, stop);
    if (p == stop)
        return span;
    span.hasMsb = true;
    span.msbStart = p;
    uint64_t* length = &span.msbLength;
    uint64_t expressionStart = p;
    uint64_t depth = 0;
    while (p < stop) {
        const char c = text[p];
        if (isBlank(c)) {
            ++p;
            continue;
        }
        if (depth == 0 && c == ':' && !span.hasLsb) {
            const SpecElement msb = makeSpecElement(text, span.msbStart, span.msbLength);
            span.msbIsNumber = msb.isNumber;
            span.msbValue = msb.value;
            span.hasLsb = true;
            p = skipBlanks(text, p + 1, stop);
            if (p == stop)
                return span;
            span.lsbStart = expressionStart = p;
            length = &span.lsbLength;
            continue;
        }
        if (depth == 0 && c == ']') {
            if (span.hasLsb) {
                const SpecElement lsb = makeSpecElement(text, span.lsbStart, span.lsbLength);
                span.lsbIsNumber = lsb.isNumber;
                span.lsbValue = lsb.value;
            } else {
                span.lsbStart = p;
                const SpecElement msb = makeSpecElement(text, span.msbStart, span.msbLength);
                span.msbIsNumber = msb.isNumber;
                span.msbValue = msb.value;
            }
            span.complete = true;
            span.unclosedBracket = false;
            p = skipBlanks(text, p + 1, stop);
            span.next = p < stop ? p : end;
            return span;
        }
        if (c == '[')
            ++depth;
        else if (c == ']')
            --depth;
        *length = ++p - expressionStart;
    }
    return span;
}

ParseOutcome parseBitFieldSpec(std::ostream& err, const std::string& text, BitFieldSide& side,
                               uint64_t start, uint64_t end)
{
    const BitFieldSpan span = scanBitFieldSide(text, start, end);
    if (span.unclosedBracket)
        return reportBitFieldError(err, text, kExpectedClosingBracket, span.next, end);
    if (span.nameLength == 0)
        return reportBitFieldError(err, text, kExpectedFieldName, span.nameStart, end);
    side.field = makeSpecElement(text, span.nameStart, span.nameLength);
    if (!span.complete && !span.hasMsb)
        return ParseOutcome{true, span.next};
    if (span.msbLength == 0)
        return reportBitFieldError(err, text, kEmptyMsb, span.msbStart, end);
    side.msb = makeSpecElement(text, span.msbStart, span.msbLength);
    if (!span.hasLsb)
        return ParseOutcome{true, span.next};
    if (span.lsbLength == 0)
        return reportBitFieldError(err, text, kEmptyLsb, span.lsbStart, end);
    side.lsb = makeSpecElement(text, span.lsbStart, span.lsbLength);
    return ParseOutcome{true, span.next};
}

ParseOutcome parseBitFieldAssignment(std::ostream& err, const std::string& text,
                                     BitFieldAssignment& assignment, uint64_t start, uint64_t end)
{
    const ParseOutcome left = parseBitFieldSpec(err, text, assignment.left, start, end);
    if (!left.ok)
        return left;
    const uint64_t p = left.position;
    if (p == end)
        return reportBitFieldError(err, text, kExpectedEqualsAtEnd, p, end);
    if (text[p] != '=')
        return reportBitFieldError(err, text, kExpectedEquals, p, end);
    return parseBitFieldSpec(err, text, assignment.right, p + 1, end);
}

ParseOutcome parseBitFieldList(std::ostream& err, const std::string& text,
                               std::vector<BitFieldAssignment>& assignments, uint64_t start,
                               uint64_t end)
{
    uint64_t p = start;
    for (;;) {
        BitFieldAssignment assignment;
        const ParseOutcome result = parseBitFieldAssignment(err, text, assignment, p, end);
        if (!result.ok)
            return result;
        assignments.push_back(assignment);
        if (result.position == end || text[result.position] != ',')
            return result;
        p = result.position + 1;
    }
}

void printSpecElement(std::ostream& out, const SpecElement& element, const std::string& text)
{
    if (!element.present)
        return;
    if (element.isNumber)
        writeHex64(out, element.value);
    else
        out << slice(text, element.start, element.start + element.length);
}

void printBitFieldSide(std::ostream& out, const BitFieldSide& side, const std::string& text)
{
    printSpecElement(out, side.field, text);
    if (side.msb.present) {
        out << '[';
        printSpecElement(out, side.msb, text);
    }
    if (side.lsb.present) {
        out << ':';
        printSpecElement(out, side.lsb, text);
    }
    if (side.msb.present || side.lsb.present)
        out << ']';
}

void printBitFieldAssignment(std::ostream& out, const BitFieldAssignment& assignment,
                             const std::string& text)
{
    const bool whole = assignment.left.field.present && assignment.right.field.present;
    if (!whole)
        out << "partial:[";
    printBitFieldSide(out, assignment.left, text);
    out << '=';
    printBitFieldSide(out, assignment.right, text);
    if (!whole)
        out << ']';
}

void printBitFieldList(std::ostream& out, const std::vector<BitFieldAssignment>& assignments,
                       const std::string& text)
{
    for (size_t i = 0; i < assignments.size(); ++i) {
        if (i > 0)
            out << ", ";
        printBitFieldAssignment(out, assignments[i], text);
    }
}

void describeBitFieldSpan(std::ostream& out, const BitFieldSpan& span, const std::string& text)
{
    auto expression = [&](const char* label, uint64_t start, uint64_t length, bool isNumber,
                          uint64_t value) {
        out << label;
        if (length == 0) {
            out << "(null)";
            return;
        }
        out << slice(text, start, start + length);
        if (isNumber) {
            out << '(';
            writeHex64(out, value);
            out << ')';
        }
    };
    if (span.complete)
        out << "bitspec: ";
    if (span.unclosedBracket)
        out << "mismatched: ";
    if (span.hasName) {
        out << "field:";
        if (span.nameLength == 0)
            out << "(null)";
        else
            out << slice(text, span.nameStart, span.nameStart + span.nameLength);
    }
    if (span.hasMsb)
        expression(" msb:", span.msbStart, span.msbLength, span.msbIsNumber, span.msbValue);
    if (span.hasLsb)
        expression(" lsb:", span.lsbStart, span.lsbLength, span.lsbIsNumber, span.lsbValue);
    if (span.next != text.size() && span.next != kNoPosition)
        out << " trailing:" << slice(text, span.next, kNoPosition);
}

TextSpan makeTextSpan(const std::string& text, uint64_t from, uint64_t to)
{
    return TextSpan{slice(text, from, to), from, to};
}

ParseOutcome parseNameArgumentList(const std::string& text, std::vector<NameArgumentItem>& items,
                                   std::ostream* err, uint64_t start, uint64_t end)
{
    const uint64_t stop = clipEnd(text, end);
    uint64_t q = skipBlanks(text, start, stop);
    if (q >= stop)
        return ParseOutcome{true, end};
    for (;;) {
        uint64_t open = q;
        while (open < stop && text[open] != '(')
            ++open;
        if (open == stop) {
            reportNameListError(err, kExpectedOpening, text, start, stop, stop);
            return ParseOutcome{false, end};
        }
        if (open == q) {
            reportNameListError(err, kExpectedName, text, start, stop, q);
            return ParseOutcome{false, q};
        }
        uint64_t nameEnd = open;
        while (nameEnd > q && isBlank(text[nameEnd - 1]))
            --nameEnd;
        items.push_back(NameArgumentItem{makeTextSpan(text, q, nameEnd), {}});
        std::vector<TextSpan>& arguments = items.back().arguments;

        uint64_t p = skipBlanks(text, open + 1, stop);
        uint64_t argumentStart = p;
        uint64_t argumentEnd = p;
        uint64_t depth = 0;
        bool closed = false;
        while (p < stop && !closed) {
            const char c = text[p];
            if (isBlank(c)) {
                ++p;
            } else if (depth == 0 && (c == ',' || c == ')')) {
                arguments.push_back(makeTextSpan(text, argumentStart, argumentEnd));
                closed = c == ')';
                p = closed ? p + 1 : skipBlanks(text, p + 1, stop);
                argumentStart = argumentEnd = p;
            } else {
                if (c == '(')
                    ++depth;
                else if (c == ')')
                    --depth;
                argumentEnd = ++p;
            }
        }
        if (!closed) {
            reportNameListError(err, kExpectedClosing, text, start, stop, stop);
            items.pop_back();
            return ParseOutcome{false, end};
        }

        p = skipBlanks(text, p, stop);
        if (p == stop)
            return ParseOutcome{true, end};
        if (text[p] != ',') {
            reportNameListError(err, kExpectedComma, text, start, stop, p);
            return ParseOutcome{false, p};
        }
        p = skipBlanks(text, p + 1, stop);
        if (p == stop) {
            reportNameListError(err, kExpectedMore, text, start, stop, stop);
            return ParseOutcome{false, end};
        }
        q = p;
    }
}

void printNameArgumentItem(std::ostream& out, const NameArgumentItem& item)
{
    out << item.name.text << '(';
    for (size_t i = 0; i < item.arguments.size(); ++i) {
        if (i > 0)
            out << ", ";
        out << item.arguments[i].text;
    }
    out << ')';
}

CallNode::~CallNode()
{
    // Frees the subtree without recursion, however deeply it nests.
    std::vector<std::unique_ptr<CallNode>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<CallNode> node = std::move(pending.back());
        pending.pop_back();
        for (std::unique_ptr<CallNode>& child : node->children)
            pending.push_back(std::move(child));
        node->children.clear();
    }
}

CallTree parseCallTree(const std::string& text)
{
    CallTree tree;
    if (isBlank(text))
        return tree;
    std::vector<std::string> pieces;
    splitAny(text, ",()", false, pieces, false);
    tree.root = std::make_unique<CallNode>();
    CallNode* const root = tree.root.get();
    CallNode* current = root;
    bool closed = false;  // a ')' has just ended a child of current
    auto finish = [&](CallNode* node, uint64_t position) {
        tree.node = node;
        tree.position = position;
        return std::move(tree);
    };
    auto afterDelimiter = [&](uint64_t d) { return d + 1 == text.size() ? kNoPosition : d + 1; };

    uint64_t p = 0;
    for (const std::string& piece : pieces) {
        const uint64_t d = p + piece.size();
        const uint64_t stray = firstNonBlank(text, p, d);
        if (d == text.size()) {
            current->end = kNoPosition;
            // A closed child keeps its node's name: the piece is what follows it.
            if (!closed)
                current->name = trimmedCopy(piece);
            return finish(current, kNoPosition);
        }
        switch (text[d]) {
        case '(':
            // An argument list straight after a closed one cannot open here.
            if (closed)
                return finish(current, stray != kNoPosition ? stray : d);
            current->name = trimmedCopy(piece);
            current = appendCallNode(*current, afterDelimiter(d));
            break;
        case ')':
            if (closed && stray != kNoPosition)
                return finish(current, stray);
            if (!closed)
                current->name = trimmedCopy(piece);
            current->end = d;
            if (current == root)
                return finish(root, d);
            current = current->parent;
            if (current == root) {
                root->end = kNoPosition;
                return finish(root, firstNonBlank(text, d + 1, text.size()));
            }
            closed = true;
            break;
        default:  // ','
            if (closed && stray != kNoPosition)
                return finish(current, p);
            if (!closed)
                current->name = trimmedCopy(piece);
            current->end = d;
            if (current == root)
                return finish(root, d);
            current = appendCallNode(*current->parent, afterDelimiter(d));
            closed = false;
            break;
        }
        p = d + 1;
    }
    return tree;  // not reached: the last piece ends at the text's end
}

void printCallNode(std::ostream& out, const CallNode& node)
{
    // Depth-first with an explicit stack, so that deep nesting cannot exhaust the call stack.
    struct Frame {
        const CallNode* node;
        size_t next;
    };
    out << node.name;
    if (node.children.empty())
        return;
    out << '(';
    std::vector<Frame> stack{{&node, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.node->children.size()) {
            out << ')';
            stack.pop_back();
            continue;
        }
        if (frame.next > 0)
            out << ", ";
        const CallNode& child = *frame.node->children[frame.next++];
        out << child.name;
        if (!child.children.empty()) {
            out << '(';
            stack.push_back(Frame{&child, 0});
        }
    }
}

void writeSpanPointer(std::ostream& out, const std::string& text, uint64_t from, uint64_t to,
                      bool trimSpan, const std::string& prefix)
{
    uint64_t spanEnd = clipEnd(text, to);
    uint64_t spanStart = std::min(from, spanEnd);
    if (trimSpan) {
        uint64_t first = spanStart;
        while (first < spanEnd && text[first] == ' ')
            ++first;
        if (first < spanEnd) {
            while (text[spanEnd - 1] == ' ')
                --spanEnd;
            spanStart = first;
        }
    }
    const uint64_t carets = std::max<uint64_t>(spanEnd - spanStart, 1);
    out << prefix << text << '\n'
        << prefix << std::string(spanStart, ' ') << std::string(carets, '^') << "--- HERE\n";
}

} // namespace kl
