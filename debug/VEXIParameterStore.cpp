#include "debug/VEXIParameterStore.h"

namespace kl {

VEXIParameterStore::VEXIParameterStore(VEXIBase*, const std::vector<eslapi::VEXIParameterInfo_t>&, const Params&) {}

uint32_t VEXIParameterStore::readInteger(uint32_t, int64_t&) { return 1; }
uint32_t VEXIParameterStore::readString(uint32_t, std::string&) { return 1; }
uint32_t VEXIParameterStore::writeInteger(uint32_t, const int64_t*) { return 3; }
uint32_t VEXIParameterStore::writeString(uint32_t, const std::string&) { return 3; }

} // namespace kl
