#pragma once

#include "selk/SelkU64Json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace selk::r0master {

// A copy of the message in destination with its target and its params' "instId" set to newInstId.
void retargetMessage(SelkU64JsonEncoder& destination, const uint64_t* message, uint64_t newInstId);
// A copy of the source object with the member at the dotted path set to the value words; missing
// objects on the path are made and a non-object value on it is replaced by one. The destination must
// not hold the source words.
void setMemberAtPath(SelkU64JsonEncoder& destination, SelkU64JsonReader& source, const std::string& path,
                     const uint64_t* value, size_t valueWords);
// An Array value holding the packed bytes or numbers.
SelkValue makeByteArrayValue(const void* bytes, size_t length);
SelkValue makeU64ArrayValue(const std::vector<uint64_t>& values);
// A request or notification of "instanceRegistry_registerInstance".
bool isRegisterInstanceRequest(const uint64_t* message, size_t words);

} // namespace selk::r0master
