#include "selk/SelkInstanceCheckpoint.h"

#include "selk/SelkException.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkU64Json.h"

namespace selk::r0master {

namespace {

constexpr const char* kInstanceType = "SelkInstanceCheckpoint";
constexpr const char* kSaveInfo =
    "{\"description\": \"Save a checkpoint of the target instance into checkpointDir, a directory on the machine "
    "where the target instance runs (not necessarily the machine of the caller).\", \"args\": {\"checkpointDir\": "
    "{\"description\": \"Directory to save the checkpoint into.\", \"type\": \"String\"}, \"instId\": "
    "{\"description\": \"Opaque number uniquely identifying the target instance.\", \"type\": \"NumberU64\"}}, "
    "\"errors\": [\"E_error_saving_checkpoint\"], \"retval\": {\"description\": \"Nothing.\", \"type\": "
    "\"Null\"}}";
constexpr const char* kRestoreInfo =
    "{\"description\": \"Restore the target instance from the checkpoint in checkpointDir.\", \"args\": "
    "{\"checkpointDir\": {\"description\": \"Directory holding the checkpoint.\", \"type\": \"String\"}, "
    "\"instId\": {\"description\": \"Opaque number uniquely identifying the target instance.\", \"type\": "
    "\"NumberU64\"}}, \"errors\": [\"E_error_restoring_checkpoint\"], \"retval\": {\"description\": "
    "\"Nothing.\", \"type\": \"Null\"}}";

constexpr SelkU64JsonEncodedName kCheckpointDir("checkpointDir");

} // namespace

SelkInstanceCheckpoint::SelkInstanceCheckpoint(SelkInstance* instance)
{
    if (instance != nullptr)
        attachTo(instance);
}

void SelkInstanceCheckpoint::attachTo(SelkInstance* instance)
{
    if (instance == nullptr)
        throw SelkInternalError("Cannot attach to a nullptr Selk instance");
    if (instance_ != nullptr)
        throw SelkInternalError("Checkpoint add-on already attached to an Selk instance");
    instance_ = instance;
    SelkFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(this, "checkpoint_save", &SelkInstanceCheckpoint::checkpoint_save, kSaveInfo,
                             kInstanceType);
    decoder.registerFunction(this, "checkpoint_restore", &SelkInstanceCheckpoint::checkpoint_restore, kRestoreInfo,
                             kInstanceType);
}

void SelkInstanceCheckpoint::dropDelegatesOf(const void* object)
{
    if (save_.getObject() == object)
        save_ = CheckpointDelegate();
    if (restore_.getObject() == object)
        restore_ = CheckpointDelegate();
}

void SelkInstanceCheckpoint::checkpoint_save(SelkIncomingRequest& request)
{
    serve(request, save_, "Failed to save checkpoint");
}

void SelkInstanceCheckpoint::checkpoint_restore(SelkIncomingRequest& request)
{
    serve(request, restore_, "Failed to restore checkpoint");
}

void SelkInstanceCheckpoint::serve(SelkIncomingRequest& request, const CheckpointDelegate& delegate,
                                   const char* failure)
{
    const std::string directory = request.getArg<std::string>(kCheckpointDir);
    const int32_t code = delegate(directory);
    SelkFunctionDecoder& decoder = instance_->getDecoder();
    if (code != E_ok)
        decoder.sendResponse(request, request.setError(code, failure, std::string()));
    else
        decoder.sendResponse(request, request.finishResponse());
}

} // namespace selk::r0master
