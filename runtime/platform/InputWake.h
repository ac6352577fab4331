#pragma once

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

private:
    int fd_ = -1;
};

} // namespace kl::platform
