#pragma once

#include "trace/SizeAndPointer.h"
#include "trace/TraceSourceTemplate.h"

#include <cstdint>

namespace kl {
class ComponentTrace;
}

// Trace sources of metadata (one byte per 16-byte granule) moved to and from an end point's storage.
namespace pv::MetaData {

constexpr uint32_t kMaxTracedBytes = 256;

// (ADDRESS, READ_OFFSET_IN_ADDRESS, ACCESS_SIZE_IN_BYTES, METADATA) as "READ_METADATA".
class read_metadata_trace_t
    : public trace_source_t<uint64_t, uint64_t, uint64_t, kl::size_and_pointer<kMaxTracedBytes>> {
public:
    void defineEvent() override;
};

// (ADDRESS, WRITE_OFFSET_IN_ADDRESS, ACCESS_SIZE_IN_BYTES, METADATA) as "WRITE_METADATA".
class write_metadata_trace_t
    : public trace_source_t<uint64_t, uint64_t, uint64_t, kl::size_and_pointer<kMaxTracedBytes>> {
public:
    void defineEvent() override;
};

// The two sources, always made, registered and deleted together.
struct TraceSources {
    read_metadata_trace_t read;
    write_metadata_trace_t write;
};

// Defines both sources' fields and adds them to the list, read first; nothing without a list.
void registerTraceSources(TraceSources& pair, kl::ComponentTrace* list);

// One event of `metadataLength` metadata bytes (at most 256 recorded); answers 1 when the source is active,
// 0 (emitting nothing) otherwise.
uint32_t traceReadMetadata(TraceSources& pair, uint64_t address, const uint8_t* metadata, uint64_t offset,
                           uint64_t size, uint64_t metadataLength);
uint32_t traceWriteMetadata(TraceSources& pair, uint64_t address, const uint8_t* metadata, uint64_t offset,
                            uint64_t size, uint64_t metadataLength);

} // namespace pv::MetaData
