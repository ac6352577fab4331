/*
 * Runs a series of event-stream requests from one input, against the global instance or an adapted
 * trace component. Each round builds a request from a few bytes, calls it through the client,
 * emits one trace event and lets a short-lived instance come and go. Streams made in one round can
 * thus be fed, changed or destroyed in later ones. The instances and the trace source stay for the
 * whole process, so this state is shared by all inputs.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "selk/SelkErrorCodes.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkRequest.h"
#include "selk/adapter/VEXISelkAdapter.h"
#include "trace/ComponentTrace.h"
#include "trace/EventSource.h"

using namespace selk::r0master;

namespace {

// The input as a sequence of bytes; zeros once it is used up.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t next() { return used_ < size_ ? data_[used_++] : 0; }
    bool empty() const { return used_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t used_ = 0;
};

const char* const kFunctions[] = {"eventStream_create", "eventStream_destroy",  "eventStream_enable",
                                  "eventStream_disable", "eventStream_getState", "eventStream_flush",
                                  "eventStream_setOptions", "eventStream_action", "event_getEventSources"};
const char* const kCallbacks[] = {"", "ec", "ec_seen", "on_event"};
// The first three are fields of the sample source; the last is not, so requests can also name an
// unknown field.
const char* const kFields[] = {"char", "tick", "text", "NOPE"};

} // namespace

// Event-stream requests with arguments from the input on the global instance and on an adapted trace
// component, each followed by a trace event and a registry change: every request is answered and no
// stream outlives what it reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Kept for the whole process: nothing runs at exit after the global instance's per-thread state is gone.
    static SelkGlobalInstance& global = *new SelkGlobalInstance;
    static kl::ComponentTrace& trace = *new kl::ComponentTrace("Fuzz", "1");
    // Built once and handed to the trace, while the reference stays for emitting. The fields are
    // added in the order in which emit() takes its values: tick, char, text.
    static auto& source = *[] {
        auto* made = new kl::EventSource<uint64_t, uint8_t, const char*>("SAMPLE", "");
        made->addField("tick", "", 0, 8, 0);
        made->addField("char", "", 0, 1, 0);
        made->addField("text", "", 5, 0, 16);
        trace.addOwnedTraceSource(made);
        return made;
    }();
    static SelkInstance& component = *new SelkInstance(&global, "component.fuzz", SelkInstance::THROW_ON_ERROR);
    static VEXISelkAdapter& adapter = *new VEXISelkAdapter(&component, &trace, nullptr, nullptr);
    static SelkInstance& client = *new SelkInstance(&global, "client.fuzz", 0);
    (void)adapter;

    Input input(data, size);
    while (!input.empty()) {
        const uint8_t choice = input.next();
        SelkRequest request;
        // The top bit picks the component and the other seven the function: 0x8B goes to the
        // component with 11 % 9 = 2, eventStream_enable.
        const uint64_t target = (choice & 0x80) != 0 ? component.getInstanceId() : 0;
        request.setMethod(kFunctions[(choice & 0x7F) % (sizeof kFunctions / sizeof kFunctions[0])], target);
        const uint8_t flags = input.next();
        // The small range makes it likely that later requests hit a stream created earlier.
        request.addParam(SelkU64JsonEncodedName("esId"), uint64_t(input.next() % 6));
        request.addParam(SelkU64JsonEncodedName("evSrcId"), uint64_t(input.next() % 5));
        const uint64_t receivers[] = {0, client.getInstanceId(), component.getInstanceId(), 999};
        request.addParam(SelkU64JsonEncodedName("ecInstId"), receivers[input.next() % 4]);
        if (flags & 1)
            request.addParam(SelkU64JsonEncodedName("ecFunc"), std::string(kCallbacks[input.next() % 4]));
        if (flags & 2) {
            std::vector<std::string> fields(input.next() % 4);
            for (std::string& field : fields)
                field = kFields[input.next() % 4];
            request.addParam(SelkU64JsonEncodedName("fields"), fields);
        }
        if (flags & 4)
            request.addParam(SelkU64JsonEncodedName("syncEc"), true);
        if (flags & 8)
            request.addParam(SelkU64JsonEncodedName("disable"), true);
        if (flags & 16) {
            // With bit 16 set but not 32, the options are sent as an empty map.
            std::map<std::string, SelkValue> options;
            if (flags & 32)
                options["depth"] = SelkValue(uint64_t(input.next()));
            request.addParam(SelkU64JsonEncodedName("options"), options);
        }
        SelkValue answer;
        const int32_t code = client.getReturningCaller().call(request, answer);
        if (code == E_no_response_yet || code == E_not_connected)
            std::abort();
        // Emitted after each request, so a stream that was just enabled, altered or removed meets
        // an event at once.
        source.emit(uint64_t(input.next()), input.next(), "t");
        // Destroyed at the end of the round, so the registry changes twice: once when it joins and
        // once when it leaves.
        SelkInstance passing(&global, "component.passing", 0);
    }
    return 0;
}
