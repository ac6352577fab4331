#pragma once

#include <string>

namespace testsupport {

// Captures what this process writes to a standard stream (1 or 2), through the
// C++ streams, stdio or the descriptor itself, until stop().
class OutputCapture {
public:
    explicit OutputCapture(int fd = 1);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    std::string stop();

private:
    int fd_;
    int saved_ = -1;
    int file_ = -1;
    bool stopped_ = false;
    std::string text_;
};

} // namespace testsupport
