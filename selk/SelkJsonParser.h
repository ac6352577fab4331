#pragma once

#include "selk/SelkU64Json.h"

#include <string>

namespace selk::r0master {

// JSON text to U64-JSON. Beyond standard JSON it takes unquoted member names, single-quoted strings,
// trailing commas, hexadecimal and octal integers, the split 64-bit number objects and JSON-RPC 2.0
// message objects (which become messages). Malformed text raises SelkErrorJsonParseError; malformed
// members of a message object raise the reader's exceptions. Words appended before a failure stay.

// Exactly one value, white space around it allowed; the text ends at its first NUL.
void parseJsonToU64Json(const std::string& text, SelkU64JsonEncoder& out);
// One value from text (white space before it skipped); the position after it and the white space after.
const char* parseJsonValue(const char* text, SelkU64JsonEncoder& out);

// The kind (response, or request with an id) and the id of a JSON-RPC message text, read without
// converting its values: what a message that does not convert still tells, so that it can be answered.
// False for anything else, notifications included.
bool readJsonRpcEnvelope(const std::string& text, bool& isResponse, uint64_t& id);

// Containers and messages nested deeper than this are refused.
constexpr unsigned kSelkJsonMaxNesting = 1000;

} // namespace selk::r0master
