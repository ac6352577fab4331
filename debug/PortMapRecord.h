#pragma once

#include "debug/VEXIServerInterfaces.h"

#include <string>
#include <vector>

namespace eslapi {

// This process as debuggers see it: pid, host, user, start time, working directory, simulator type,
// and one entry per served target.
class PortMapRecord : public IPortMapRecord {
public:
    explicit PortMapRecord(const std::string& fileName);

    void addEntry(const PortMapEntry& entry) override;
    void removeEntry(const std::string& id) override;
    const std::vector<PortMapEntry>& getEntries() const override { return entries_; }
    // The system writes no port-map file, so there is none of its own to delete: a file of that name
    // (in JORVANEPATH, else the working directory) belongs to someone else and stays.
    void removeFile() override;

    const std::string& getPid() const { return pid_; }
    const std::string& getHostName() const { return hostName_; }
    const std::string& getUser() const { return user_; }
    const std::string& getStartTime() const { return startTime_; }
    const std::string& getWorkingDirectory() const { return workingDirectory_; }
    const std::string& getSimulatorType() const { return simulatorType_; }
    const std::string& getFileName() const { return fileName_; }
    // Where the port-map file would be: JORVANEPATH "/" name, or the name alone.
    std::string filePath() const;

private:
    std::vector<PortMapEntry> entries_;
    std::string pid_;
    std::string hostName_;
    std::string user_ = "Unknown";
    std::string startTime_;
    std::string workingDirectory_;
    std::string simulatorType_ = "jrsim";
    std::string fileName_;
    bool wroteFile_ = false;
};

} // namespace eslapi
