#pragma once

#include "runtime/services/CheckpointInterface.h"
#include "runtime/services/SerializationInterface.h"
#include "runtime/services/StreamInterface.h"
#include "trace/EventSourceBase.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace cp {

// Base of a component's checkpoint object. A pass runs the component's
// serializeState, which opens named streams; each stream is one JSON object headed
// by "component", "version" and "preconditions". Saves, restores and errors are
// announced as trace events.
class BaseCheckpoint : public CheckpointInterface, public SerializationInterface::Callback {
public:
    enum : int32_t { kSaving = 0, kRestoring = 1 };

    explicit BaseCheckpoint(eslapi::CAInterface* owner);
    ~BaseCheckpoint() override;
    BaseCheckpoint(const BaseCheckpoint&) = delete;
    BaseCheckpoint& operator=(const BaseCheckpoint&) = delete;

    // Every request goes to the owning component.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    bool save(StreamInterface* store) override;
    bool restore(StreamInterface* store) override;
    virtual void serializeState(StreamInterface* store, int32_t mode) = 0;
    // Writes nothing: the "preconditions" object stays empty.
    virtual void writePreconditions(const std::string& streamName, SerializationInterface* serializer);
    // The target name of the owner's debug interface, or an empty text.
    virtual std::string componentName();

    // Emitted as a CHECKPOINT_MESSAGE event.
    void reportError(const std::string& text) override;
    void reportMessage(const std::string& text);

    // The serializer of the named stream, positioned after its header; owned by this
    // object until the pass ends. Throws kl::JSONValue::SerializationException.
    SerializationInterface* openStream(const std::string& name);

    bool isSaving() const { return mode_ == kSaving; }
    int32_t mode() const { return mode_; }
    // The store of the pass in progress, or null.
    StreamInterface* store() const { return store_; }

private:
    bool runPass(StreamInterface* store, int32_t mode);
    void writeHeader(SerializationInterface& serializer, const std::string& streamName);
    void emit(kl::EventSourceBase& source, const char* text);

    int32_t mode_ = kSaving;
    StreamInterface* store_ = nullptr;
    eslapi::CAInterface* owner_;
    std::map<std::string, std::unique_ptr<SerializationInterface>> streams_;
    kl::EventSourceBase saveStart_;
    kl::EventSourceBase saveEnd_;
    kl::EventSourceBase restoreStart_;
    kl::EventSourceBase restoreEnd_;
    kl::EventSourceBase message_;
};

} // namespace cp
