#include "debug/PortMapRecord.h"

#include "runtime/services/QZEnvironmentVariables.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace eslapi {

PortMapRecord::PortMapRecord(const std::string& fileName) : fileName_(fileName)
{
    pid_ = std::to_string(static_cast<int>(getpid()));
    char host[100] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        hostName_ = host;
    char directory[4096] = {};
    if (getcwd(directory, sizeof directory) != nullptr)
        workingDirectory_ = directory;
    const time_t now = std::time(nullptr);
    char text[64] = {};
    if (ctime_r(&now, text) != nullptr) {
        startTime_ = text;
        if (!startTime_.empty() && startTime_.back() == '\n')
            startTime_.pop_back();
    }
}

void PortMapRecord::addEntry(const PortMapEntry& entry)
{
    removeEntry(entry.id);
    entries_.push_back(entry);
}

void PortMapRecord::removeEntry(const std::string& id)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->id == id) {
            entries_.erase(it);
            return;
        }
}

std::string PortMapRecord::filePath() const
{
    std::string directory;
    if (QZEnvironmentVariables::try_get_env("JORVANEPATH", directory, true))
        return directory + "/" + fileName_;
    return fileName_;
}

void PortMapRecord::removeFile()
{
    if (wroteFile_)
        std::remove(filePath().c_str());
}

} // namespace eslapi
