/*
 * Publishes metadata transfers as trace events through two sources, one for reads and one for
 * writes, that differ only in their texts. Registration runs define on each source to create its
 * four fields, and emit later fills those fields by position. The traced bytes are only read here.
 */
#include "bus/MetaData.h"

#include "trace/ComponentTrace.h"
#include "trace/KLEventClass.h"

#include <algorithm>

namespace pv::MetaData {
namespace {

constexpr int32_t kUnsigned = 0;

struct SourceText {
    const char* name;
    const char* description;
    const char* addressDescription;
    const char* offsetName;
};

const SourceText kRead = {"READ_METADATA", "Read metadata from end-point storage", "Address to read",
                          "READ_OFFSET_IN_ADDRESS"};
const SourceText kWrite = {"WRITE_METADATA", "Write metadata to end-point storage", "Address to write",
                           "WRITE_OFFSET_IN_ADDRESS"};

template <class Source>
void define(Source& source, const SourceText& text)
{
    // A name or description that is already set stays as it is.
    if (*source.GetName() == '\0')
        source.setName(text.name);
    if (*source.GetDescription() == '\0')
        source.setDescription(text.description);
    // This order is the record layout: emit appends by position, so a field moved here has to move
    // there too. The numbers are 8 bytes wide, while METADATA passes a 256-byte limit instead of a
    // width.
    source.addField(&source, "ADDRESS", TraceFieldDescription(text.addressDescription), kUnsigned, 8, 0);
    source.addField(&source, text.offsetName, TraceFieldDescription("Offset in master's storage"), kUnsigned, 8, 0);
    source.addField(&source, "ACCESS_SIZE_IN_BYTES", TraceFieldDescription("Size in Bytes"), kUnsigned, 8, 0);
    source.addField(&source, "METADATA", TraceFieldDescription("Metadata content"), kUnsigned, 0, kMaxTracedBytes);
}

uint32_t emit(kl::EventSourceBase& source, uint64_t address, const uint8_t* metadata, uint64_t offset, uint64_t size,
              uint64_t metadataLength)
{
    if (!source.isActive())
        return 0;
    // The minimum is taken in 64 bits before narrowing: a length of 0x100000001 gives 256, where
    // narrowing first would give 1.
    const kl::size_and_pointer<kMaxTracedBytes> bytes(uint32_t(std::min<uint64_t>(metadataLength, kMaxTracedBytes)),
                                                      metadata);
    source.countEvent();
    // Each event class gets its own record, but the event is counted once and the result is 1
    // however many classes there are.
    for (kl::KLEventClass* eventClass : source.eventClasses()) {
        source.beginEventRecord(eventClass);
        source.appendField(address);
        source.appendField(offset);
        source.appendField(size);
        // METADATA takes two appends, the capped length and then the pointer.
        source.appendField(bytes.size);
        source.appendFieldValue(bytes.pointer);
        source.deliverEventRecord(eventClass);
    }
    source.endEmit();
    return 1;
}

} // namespace

void read_metadata_trace_t::defineEvent()
{
    define(*this, kRead);
}

void write_metadata_trace_t::defineEvent()
{
    define(*this, kWrite);
}

void registerTraceSources(TraceSources& pair, kl::ComponentTrace* list)
{
    if (list == nullptr)
        return;
    pair.read.defineEvent();
    list->addTraceSource(&pair.read);
    pair.write.defineEvent();
    list->addTraceSource(&pair.write);
}

uint32_t traceReadMetadata(TraceSources& pair, uint64_t address, const uint8_t* metadata, uint64_t offset,
                           uint64_t size, uint64_t metadataLength)
{
    return emit(pair.read, address, metadata, offset, size, metadataLength);
}

uint32_t traceWriteMetadata(TraceSources& pair, uint64_t address, const uint8_t* metadata, uint64_t offset,
                            uint64_t size, uint64_t metadataLength)
{
    return emit(pair.write, address, metadata, offset, size, metadataLength);
}

} // namespace pv::MetaData
