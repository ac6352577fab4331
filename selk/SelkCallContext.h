#pragma once

#include "selk/SelkInterfaces.h"
#include "selk/SelkLog.h"
#include "selk/SelkPendingRequestSet.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace selk::r0master {

class SelkRequest;

// What an instance's outgoing calls go through: its connection, the interface requests are sent to,
// the base and counter of its request ids and the requests that wait for answers. Calls may be made on
// several threads at once (the global instance's own, at the end of a run).
struct SelkCallContext {
    // The id base of an instance whose registration has not succeeded.
    static constexpr uint64_t kUnregisteredIdBase = 0xE000000000000000ull;

    explicit SelkCallContext(SelkLogChannel* log) : pending(log) {}

    SelkConnectionInterface* connection = nullptr;
    SelkInterface* remote = nullptr;
    uint64_t idBase = kUnregisteredIdBase;
    std::atomic<uint32_t> counter{0};
    SelkPendingRequestSet pending;

    void setLastError(const std::string& text);
    std::string getLastError() const;

private:
    mutable std::mutex lastErrorMutex_;
    std::string lastError_;
};

// Sends the request and waits for its answer: true when the answer carries no error. A request that
// expects no answer is only sent (false). Without a connection, or before the instance registered
// (except for the registration itself), it fails at once with E_not_connected. With raise set an error
// answer raises SelkErrorExceptionString, else its text becomes the context's last error.
bool callAndWait(SelkCallContext& context, SelkRequest& request, bool raise);

// Sends every request in order, then waits for the answers of all of them together, as callAndWait waits
// for one: their peers are served meanwhile and, in the run's end, share its grace. Raises nothing for an
// answer; each request keeps its outcome (error code and text, E_ok when answered without error).
void callAndWaitAll(SelkCallContext& context, const std::vector<SelkRequest*>& requests);

} // namespace selk::r0master
