/*
 * Feeds one input text to the bit-field, name(argument) and call-tree parsers and aborts when a
 * result breaks a rule. Beyond surviving the input, the parsers must report errors consistently,
 * and printed results must be stable when parsed again.
 */
#include "runtime/services/ConfigParsers.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// Input: a start byte, then the text. Also feeds the name(argument) and call-tree
// parsers, which read texts of the same kind.
namespace {

// Aborting makes the fuzzer record the input, and unlike assert it also works in builds with
// NDEBUG.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::string printList(const std::vector<kl::BitFieldAssignment>& list, const std::string& text)
{
    std::ostringstream out;
    kl::printBitFieldList(out, list, text);
    return out.str();
}

std::string printTree(const kl::CallNode& root)
{
    std::ostringstream out;
    kl::printCallNode(out, root);
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Clamped to the text's length: a start byte of 200 before a 10-character text gives 10, the
    // end of the text.
    const uint64_t start = std::min<uint64_t>(data[0], text.size());

    std::ostringstream err;
    std::vector<kl::BitFieldAssignment> list;
    const kl::ParseOutcome outcome = kl::parseBitFieldList(err, text, list, start, kl::kNoPosition);
    // Error text and result must agree: a failure writes a message and a success writes none.
    check(outcome.ok == err.str().empty());
    check(outcome.position == kl::kNoPosition || outcome.position <= text.size());
    const std::string printed = printList(list, text);
    if (outcome.ok && outcome.position == kl::kNoPosition) {
        // What is printed back parses to the same print.
        std::vector<kl::BitFieldAssignment> again;
        check(kl::parseBitFieldList(err, printed, again, 0, kl::kNoPosition).ok);
        // The prints are compared, not the lists, since each list belongs to its own source text.
        check(printList(again, printed) == printed);
    }
    std::ostringstream description;
    // No result is checked here; the call only has to survive the span.
    kl::describeBitFieldSpan(description, kl::scanBitFieldSide(text, start, kl::kNoPosition), text);

    std::vector<kl::NameArgumentItem> items;
    std::ostringstream itemErr;
    const kl::ParseOutcome listed =
        kl::parseNameArgumentList(text, items, &itemErr, start, kl::kNoPosition);
    check(listed.ok == itemErr.str().empty());
    for (const kl::NameArgumentItem& item : items) {
        check(!item.name.text.empty());
        std::ostringstream out;
        kl::printNameArgumentItem(out, item);
    }

    const kl::CallTree tree = kl::parseCallTree(text);
    check((tree.root == nullptr) == (tree.node == nullptr));
    if (tree.root != nullptr) {
        const std::string shown = printTree(*tree.root);
        // The round trip is tried only when the found node is the root and no position is
        // reported.
        if (tree.node == tree.root.get() && tree.position == kl::kNoPosition) {
            const kl::CallTree again = kl::parseCallTree(shown);
            check(again.root == nullptr || printTree(*again.root) == shown);
        }
    }

    std::ostringstream pointer;
    // The start byte also picks the variant: the top bit leaves the end open, otherwise the end is
    // start + 3, which may lie past the text; the lowest bit sets the flag.
    kl::writeSpanPointer(pointer, text, start, data[0] & 0x80 ? kl::kNoPosition : start + 3,
                         (data[0] & 1) != 0, "> ");
    return 0;
}
