#pragma once

#include <functional>
#include <thread>

namespace kl::platform {

// A wake-up for a thread that waits for input on a descriptor: another thread raises it to end
// the wait at once (an eventfd polled together with the descriptor). It stays raised until lowered.
class InputWake {
public:
    struct Outcome {
        bool ready = false; // the descriptor has input, its end or an error: a read will not block
        bool woken = false; // the wake-up is raised
    };

    InputWake();
    ~InputWake();
    InputWake(const InputWake&) = delete;
    InputWake& operator=(const InputWake&) = delete;

    void raise();
    void lower();
    bool raised() const;
    // Waits until `fd` is ready or the wake-up is raised; both can hold. Without an eventfd (the
    // host refused one) it waits for the descriptor alone.
    Outcome wait(int fd) const;
    // The same, as things stand now, without waiting.
    Outcome check(int fd) const;

private:
    friend class InputWatch;
    Outcome poll(int fd, int timeoutMs) const;

    int fd_ = -1;
};

// Tells once, on a thread of its own, that a descriptor is ready or a wake-up is raised: for a wait
// that sleeps on a signal of its own and must hear of the input at once. Its end ends the watch.
class InputWatch {
public:
    InputWatch(int fd, const InputWake& wake, std::function<void()> tell);
    ~InputWatch();
    InputWatch(const InputWatch&) = delete;
    InputWatch& operator=(const InputWatch&) = delete;

private:
    InputWake end_;
    std::thread thread_;
};

} // namespace kl::platform
