#pragma once

#include "selk/SelkEventStream.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace selk::r0master {

class SelkIncomingRequest;
class SelkInstance;
class SelkInstanceEvent;
struct EventSourceInfo;

// The semihosting traffic of a target over JSON-RPC. The model reads debugger-supplied input, publishes
// its output, announces every semihosting call and, once extensions are on, offers each call to the
// clients of SELK_SEMIHOSTING_CALL_EXTENSION, one at a time, which may serve it instead of the model.
class SelkInstanceSemihosting {
public:
    // readInput flags.
    enum ReadFlags : uint32_t {
        kReadRaw = 1,
        kReadNonBlocking = 2,
        kReadConsumeOnly = 4, // never ask for input, never wait
    };
    enum Kind : uint32_t { kInputRequest = 0, kInputUnblocked = 1, kOutput = 2, kCall = 3, kCallExtension = 4 };
    static constexpr uint32_t kKinds = 5;

    struct CallResult {
        bool handled = false; // false: the model performs the call itself
        uint64_t value = 0;
    };

    // Joins its owner's set of its kind while enabled.
    class SemihostingEventStream : public EventStream {
    public:
        SemihostingEventStream(SelkInstanceSemihosting* owner, uint32_t kind) : owner_(owner), kind_(kind) {}
        ~SemihostingEventStream() override;
        int32_t enable() override;
        int32_t disable() override;
        uint32_t getKind() const { return kind_; }

    private:
        friend class SelkInstanceSemihosting;
        SelkInstanceSemihosting* owner_;
        uint32_t kind_;
    };

    SelkInstanceSemihosting(SelkInstance* instance, SelkInstanceEvent* eventAddOn);
    ~SelkInstanceSemihosting();
    SelkInstanceSemihosting(const SelkInstanceSemihosting&) = delete;
    SelkInstanceSemihosting& operator=(const SelkInstanceSemihosting&) = delete;

    void attachTo(SelkInstance& instance);
    // Declares the input, output and call sources.
    void setEventHandler(SelkInstanceEvent& eventAddOn);
    // Declares the call-extension source and the answer functions; only the first call has an effect.
    void enableExtensions();

    int32_t createEventStream(EventStream*& stream, const EventSourceInfo& source,
                              const std::vector<std::string>& fields);
    int32_t enableEventStream(SemihostingEventStream* stream, uint32_t kind);
    int32_t disableEventStream(SemihostingEventStream* stream, uint32_t kind);

    // Target side, on the simulation thread.
    // How a blocking read waits, where its model knows more than the message queue does.
    struct InputWait {
        // A stop of the run is coming: the read neither asks nor waits, it takes what is buffered.
        std::function<bool()> givesWay;
        // Serves the simulation's peers (their messages among them) until over() holds, and true; back
        // with over() false, the run is being ended. False where it cannot serve: the read then takes
        // the messages itself.
        std::function<bool(const std::function<bool()>& over)> serve;
    };
    // The bytes of one read: at most sizeHint (0: no limit), one line unless raw. A blocking read asks
    // the input-request clients and waits while they are there and nothing has come.
    std::vector<uint8_t> readInput(uint64_t fDes, uint64_t sizeHint, uint32_t flags, const InputWait& wait = {});
    // True when an output event went out.
    bool writeOutput(uint64_t fDes, const uint8_t* data, uint64_t size);
    // Raises SelkInternalError for a call made while another is offered.
    CallResult semihostingCall(uint64_t operation, uint64_t parameter);
    void unblockRead();
    // Whether readInput is the place to read fDes from: a client asks for input or bytes wait for it.
    bool servesInput(uint64_t fDes);

private:
    enum State : int32_t {
        kOff = 0,
        kIdle = 1,
        kWaiting = 2,
        kReturned = 3,
        kNotImplemented = 4,
        // Between offers, and while the call is announced: nothing may answer, no stream may change.
        kBusy = 5,
    };

    void declare(const char* name, uint32_t kind);
    void semihosting_provideInputData(SelkIncomingRequest& request);
    void semihosting_return(SelkIncomingRequest& request);
    void semihosting_notImplemented(SelkIncomingRequest& request);
    // Whether the request comes from the client being offered the call; answers E_invalid_context if not.
    bool fromOfferedClient(SelkIncomingRequest& request, const char* unprompted);
    void announceCall(uint64_t operation, uint64_t parameter);
    // One pass of message processing; false when this thread cannot wait at all.
    bool waitPass(bool& processed);
    // Whether an input-request stream is left; with checkRegistry, one whose client is still registered.
    bool hasInputClient(bool checkRegistry);
    void streamGone(SemihostingEventStream* stream);
    void send(SelkIncomingRequest& request, const std::vector<uint64_t>& words);

    SelkInstance* instance_ = nullptr;
    SelkInstanceEvent* event_ = nullptr;
    std::map<uint64_t, uint32_t> kinds_;
    std::vector<std::unique_ptr<EventStreamSet>> sets_;
    std::map<uint64_t, std::deque<uint8_t>> buffers_;
    std::mutex inputMutex_;
    std::mutex stateMutex_;
    uint64_t retval_ = 0;
    std::atomic<bool> unblock_{false};
    State state_ = kOff;
    // The call-extension stream being offered the call, null when it went away.
    SemihostingEventStream* offered_ = nullptr;
    uint64_t offeredClient_ = 0;
};

} // namespace selk::r0master
