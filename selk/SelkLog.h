#pragma once

#include <string>

namespace selk::r0master {

// A named prefix for diagnostics on standard output. Lines of all channels and threads are written
// under one process-wide lock; the caller's format carries its own line end.
class SelkLogChannel {
public:
    explicit SelkLogChannel(const std::string& prefix);
    const std::string& getPrefix() const { return prefix_; }
    // Add-ons rename their channel when they attach to an instance.
    void setPrefix(const std::string& prefix) { prefix_ = prefix; }

private:
    std::string prefix_;
};

void selkLogError(const SelkLogChannel& channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void selkLogInfo(const SelkLogChannel& channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void selkLogWarning(const SelkLogChannel& channel, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace selk::r0master
