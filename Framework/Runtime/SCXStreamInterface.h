#pragma once

#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/services/StreamInterface.h"

#include <cstdint>
#include <map>
#include <string>

namespace scx {

// The engine's stream store for one checkpoint directory and one owner: stream
// "name" is the file directory/prefix-name. Names are limited to [a-z0-9._] and a
// prefix with "/" opens nothing, so a stream cannot name a file outside the directory;
// a stream opened for writing never follows a symbolic link.
class SCXStreamInterface : public cp::StreamInterface {
public:
    SCXStreamInterface(const std::string& directory, const std::string& prefix);
    ~SCXStreamInterface() override;
    SCXStreamInterface(const SCXStreamInterface&) = delete;
    SCXStreamInterface& operator=(const SCXStreamInterface&) = delete;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    // Mode 0 reads, 1 writes with truncation, 2 appends.
    int32_t open(const char* name, int32_t mode) override;
    void close(int32_t handle) override;
    int32_t read(int32_t handle, void* buffer, uint32_t count) override;
    int32_t write(int32_t handle, const void* data, uint32_t count) override;

    static bool isValidStreamName(const char* name);
    // A prefix names one file in the directory: it holds no "/".
    static bool isValidPrefix(const std::string& prefix);

protected:
    // Lets a test start the handles near their bound.
    SCXStreamInterface(const std::string& directory, const std::string& prefix, int32_t firstHandle);

private:
    // The descriptor of an open stream, -1 for a file that could not be opened.
    int descriptorFor(int32_t handle, uint32_t count) const;

    std::string directory_;
    std::string prefix_;
    std::map<int32_t, int> streams_;
    // Wider than a handle, so that running past the last handle is seen rather than wrapped.
    int64_t nextHandle_;
    eslapi::CAInterfaceRegistry registry_;
};

} // namespace scx
