#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace selk {

// Where the requests of one peer wait while its unread answers are past their bound. A request handed
// on from the peer's connection inside a Scope carries the gate to the thread that answers it; that
// thread holds it back, with every later one, while the gate is shut. The connection hands the held
// requests on again, in order, once the gate opens and none of its requests is still on its way.
class SelkRequestGate {
public:
    // `shut`: whether answers must wait (called under the gate's lock); `wake`: tells the connection's
    // thread that a request was held back.
    SelkRequestGate(std::function<bool()> shut, std::function<void()> wake);
    SelkRequestGate(const SelkRequestGate&) = delete;
    SelkRequestGate& operator=(const SelkRequestGate&) = delete;

    // The answering thread: true when the request is held back (or dropped: its peer is gone).
    bool holdBack(const uint64_t* message);
    // The connection's thread: the held requests, once they may go on; none otherwise.
    std::vector<std::vector<uint64_t>> takeHeld();
    bool holding() const;
    // The connection goes: what is held is dropped, and so is what comes later.
    void detach();

    // A request on its way to the answering thread, queued with the gate.
    void sent();
    void arrived();

    // The gate of the requests handed on by the calling thread meanwhile.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<SelkRequestGate> gate);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<SelkRequestGate> previous_;
    };
    static std::shared_ptr<SelkRequestGate> current();

private:
    mutable std::mutex mutex_;
    std::function<bool()> shut_;
    std::function<void()> wake_;
    std::vector<std::vector<uint64_t>> held_;
    size_t onTheirWay_ = 0;
    bool detached_ = false;
};

} // namespace selk
