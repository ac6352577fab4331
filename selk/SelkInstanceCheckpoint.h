#pragma once

#include "selk/SelkDelegate.h"

#include <cstdint>
#include <string>

namespace selk::r0master {

class SelkIncomingRequest;
class SelkInstance;

typedef SelkDelegate<int32_t(const std::string& checkpointDir)> CheckpointDelegate;

// The checkpoint add-on of an instance: checkpoint_save and checkpoint_restore hand the directory to the
// owner's delegates.
class SelkInstanceCheckpoint {
public:
    explicit SelkInstanceCheckpoint(SelkInstance* instance);
    SelkInstanceCheckpoint(const SelkInstanceCheckpoint&) = delete;
    SelkInstanceCheckpoint& operator=(const SelkInstanceCheckpoint&) = delete;

    // A second attach raises SelkInternalError.
    void attachTo(SelkInstance* instance);
    void setSaveDelegate(const CheckpointDelegate& delegate) { save_ = delegate; }
    void setRestoreDelegate(const CheckpointDelegate& delegate) { restore_ = delegate; }
    const CheckpointDelegate& getSaveDelegate() const { return save_; }
    const CheckpointDelegate& getRestoreDelegate() const { return restore_; }
    void dropDelegatesOf(const void* object);

private:
    void checkpoint_save(SelkIncomingRequest& request);
    void checkpoint_restore(SelkIncomingRequest& request);
    void serve(SelkIncomingRequest& request, const CheckpointDelegate& delegate, const char* failure);

    SelkInstance* instance_ = nullptr;
    CheckpointDelegate save_;
    CheckpointDelegate restore_;
};

} // namespace selk::r0master
