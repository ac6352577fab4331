#include "runtime/services/BaseCheckpoint.h"

#include "debug/VEXI.h"
#include "runtime/BuildVersion.h"
#include "runtime/services/JSONReader.h"
#include "runtime/services/JSONStreamWriter.h"
#include "runtime/services/Serialization.h"
#include "trace/BypassTraceConsumer.h"
#include "trace/ComponentTrace.h"
#include "trace/KLEventClass.h"

#include <cstring>
#include <sstream>

namespace cp {

namespace {

using Error = kl::JSONValue::SerializationException;

struct SourceText {
    const char* name;
    const char* description;
};

const SourceText kSaveStart = {"CHECKPOINT_SAVE_START", "Checkpoint save about to start"};
const SourceText kSaveEnd = {"CHECKPOINT_SAVE_END", "Checkpoint save completed"};
const SourceText kRestoreStart = {"CHECKPOINT_RESTORE_START", "Checkpoint restore about to start"};
const SourceText kRestoreEnd = {"CHECKPOINT_RESTORE_END", "Checkpoint restore completed"};
const SourceText kMessage = {"CHECKPOINT_MESSAGE", "Report error messages from the checkpointing process"};
const SourceText kMessageField = {"message", "Message contents."};
constexpr uint16_t kMessageMaxSize = 1024;

const char kErrorPrefix[] = "Error: ";
const char kFailedToRead[] = "Failed to read stream";
const char kParseError[] = "Error parsing JSON";
const char kPreconditionsFailed[] = "Checkpointing preconditions do not hold true";

std::string alreadyOpen(const std::string& name)
{
    return "Stream \"" + name + "\" is already open";
}

} // namespace

BaseCheckpoint::BaseCheckpoint(eslapi::CAInterface* owner)
    : owner_(owner),
      saveStart_(kSaveStart.name, kSaveStart.description),
      saveEnd_(kSaveEnd.name, kSaveEnd.description),
      restoreStart_(kRestoreStart.name, kRestoreStart.description),
      restoreEnd_(kRestoreEnd.name, kRestoreEnd.description),
      message_(kMessage.name, kMessage.description)
{
    message_.addField(kMessageField.name, kMessageField.description, kl::EventSourceBase::kTextType, 0,
                      kMessageMaxSize);
    auto* trace = static_cast<kl::ComponentTrace*>(
        ObtainInterface(kl::ComponentTrace::IFNAME(), kl::ComponentTrace::IFREVISION(), nullptr));
    if (trace)
        for (kl::EventSourceBase* source : {&saveStart_, &saveEnd_, &restoreStart_, &restoreEnd_, &message_})
            trace->addTraceSource(source);
}

BaseCheckpoint::~BaseCheckpoint() = default;

eslapi::CAInterface* BaseCheckpoint::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                     eslapi::if_rev_t* actualRev)
{
    return owner_ ? owner_->ObtainInterface(ifName, minRev, actualRev) : nullptr;
}

bool BaseCheckpoint::save(StreamInterface* store)
{
    emit(saveStart_, nullptr);
    const bool ok = runPass(store, kSaving);
    emit(saveEnd_, nullptr);
    return ok;
}

bool BaseCheckpoint::restore(StreamInterface* store)
{
    emit(restoreStart_, nullptr);
    const bool ok = runPass(store, kRestoring);
    emit(restoreEnd_, nullptr);
    return ok;
}

bool BaseCheckpoint::runPass(StreamInterface* store, int32_t mode)
{
    mode_ = mode;
    store_ = store;
    bool ok = true;
    try {
        serializeState(store, mode);
    } catch (const Error& e) {
        reportError(kErrorPrefix + std::string(e.what()));
        ok = false;
    } catch (...) {
        // The next pass starts clean even when a foreign exception ends this one.
        streams_.clear();
        store_ = nullptr;
        throw;
    }
    for (auto& stream : streams_) {
        const auto* writer = dynamic_cast<const JSONSerialization<0>*>(stream.second.get());
        if (mode == kSaving && writer) {
            std::stringstream text;
            kl::JSONCheckpointWriter().write(text, writer->root());
            if (!store || !store->writeWhole(stream.first, text))
                ok = false;
        }
    }
    streams_.clear();
    store_ = nullptr;
    return ok;
}

void BaseCheckpoint::writePreconditions(const std::string&, SerializationInterface*) {}

std::string BaseCheckpoint::componentName()
{
    auto* vexi = static_cast<eslapi::VEXI*>(ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr));
    if (!vexi)
        return std::string();
    eslapi::VEXITargetInfo_t info;
    if (vexi->VEXIGetTargetInfo(&info) != eslapi::VEXI_STATUS_OK)
        return std::string();
    return std::string(info.targetName, strnlen(info.targetName, sizeof info.targetName));
}

void BaseCheckpoint::reportError(const std::string& text)
{
    reportMessage(text);
}

void BaseCheckpoint::reportMessage(const std::string& text)
{
    emit(message_, text.c_str());
}

void BaseCheckpoint::writeHeader(SerializationInterface& serializer, const std::string& streamName)
{
    std::string component = componentName();
    uint32_t version[3] = {TOLVEX_RELEASE_VERSION_MAJOR, TOLVEX_RELEASE_VERSION_MINOR,
                           TOLVEX_RELEASE_VERSION_BUILD};
    serializer.field("component", component);
    serializer.start_array("version", nullptr);
    for (uint32_t& number : version)
        serializer.field(nullptr, number);
    serializer.end_array("version");
    serializer.start_object("preconditions");
    writePreconditions(streamName, &serializer);
    serializer.end_object("preconditions");
}

SerializationInterface* BaseCheckpoint::openStream(const std::string& name)
{
    std::unique_ptr<SerializationInterface> serializer;
    if (mode_ == kSaving) {
        serializer = std::make_unique<JSONSerialization<0>>(this);
        writeHeader(*serializer, name);
    } else {
        std::stringstream text;
        if (!store_ || !store_->readWhole(name, text))
            throw Error(kFailedToRead);
        kl::JSONValue value;
        kl::JSONStreamReader reader(text);
        if (!reader.parse(value, false))
            throw Error(kParseError);
        JSONSerialization<2> checker(this, value);
        writeHeader(checker, name);
        if (!checker.isConsistent())
            throw Error(kPreconditionsFailed);
        serializer = std::make_unique<JSONSerialization<1>>(this, value);
    }
    auto inserted = streams_.emplace(name, nullptr);
    if (!inserted.second)
        throw Error(alreadyOpen(name));
    inserted.first->second = std::move(serializer);
    return inserted.first->second.get();
}

void BaseCheckpoint::emit(kl::EventSourceBase& source, const char* text)
{
    if (source.isActive()) {
        source.countEvent();
        const auto& classes = source.eventClasses();
        const size_t count = classes.size();
        for (size_t i = 0; i < count; ++i) {
            kl::KLEventClass* eventClass = classes[i];
            source.beginEventRecord(eventClass);
            if (text)
                source.appendFieldValue(text);
            source.deliverEventRecord(eventClass);
        }
        source.endEmit();
    }
    if (source.bypassEnabled()) {
        if (text)
            source.bypassConsumer()->putString(source.bypassSourceState(), 0, text);
        source.bypassConsumer()->endEvent(source.bypassSourceState());
    }
}

} // namespace cp
