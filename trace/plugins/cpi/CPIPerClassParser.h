#pragma once

#include "trace/plugins/cpi/CpiDefinitions.h"

#include <string>
#include <vector>

// Reads one CPI definition file, and the files it includes, into a definitions store. Errors go
// to the error stream; the first bad line stops the file.
class CPIPerClassParser {
public:
    CPIPerClassParser() = default;

    // 0 on success, -1 on error. outer is the including file's store, searched while mixing.
    int LoadFile(const std::string& path, const CPIPerClass::Definitions* outer = nullptr);

    bool ParseLine(const std::string& line, int lineNumber);
    bool MixGroups(const CPIPerClass::Definitions* outer);

    const std::string& fileName() const { return fileName_; }
    CPIPerClass::Definitions definitions;

    // Files an include chain may hold below the first one.
    static constexpr size_t kMaxIncludeDepth = 32;
    // Characters a line may hold; a longer one ends the file with an error.
    static constexpr size_t kMaxLineLength = 64 * 1024;

    struct StatementName {
        bool missing = false;
        std::string name;
        std::string attributes;
    };
    static StatementName GetStatementName(const std::string& line, size_t position);
    int CountAttributes(const std::string& text, int lineNumber) const;
    static size_t FindAttribute(const std::string& text, const std::string& name, size_t start);
    static bool GetStringAttribute(const std::string& text, const std::string& name, std::string& value,
                                   size_t start = 0, size_t* end = nullptr);
    static bool GetNumericAttribute(const std::string& text, const std::string& name, uint32_t& value,
                                    size_t start = 0, size_t* end = nullptr);
    static bool GetCpiAttribute(const std::string& text, const std::string& name, double& value);
    bool GetStringListAttribute(const std::string& text, const std::string& name,
                                std::vector<std::string>& list) const;

private:
    // The identity of a file being read, to catch an include cycle.
    struct FileId {
        unsigned long long device = 0;
        unsigned long long inode = 0;
    };

    bool ParseDefineCpi(const std::string& line, int n);
    bool ParseDefineClass(const std::string& line, int n);
    bool ParseDefineGroup(const std::string& line, int n);
    bool ParseMapCpu(const std::string& line, int n);
    bool ParseDefineCpuType(const std::string& line, int n);
    bool ParseDefaults(const std::string& line, int n);
    bool ParseInclude(const std::string& line, int n);
    bool ParseDefineMixIn(const std::string& line, int n);
    bool ParseCpiAttributes(const std::string& line, const std::string& attributes, int n, std::string& iset,
                            std::string& cpuType, double& cpi);
    bool ResolveIncludePath(const std::string& filePath, std::string& found, std::vector<std::string>& tried) const;

    bool lineError(int n, const std::string& message) const;
    bool quotedLineError(int n, const std::string& line, const std::string& message) const;
    void fileError(const std::string& message) const;

    std::string fileName_;
    // The files being read, outermost first, this one last.
    std::vector<FileId> chain_;
};
