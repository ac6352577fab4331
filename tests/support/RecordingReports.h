/*
 * Keeps reports in memory so that a test can check them afterwards. The variadic entry points
 * differ in the kind and level they pass on; each formats through add(), which appends one Report
 * under the mutex. The queries read under the same mutex and return copies or counts, so a test
 * may look while other threads still report.
 */
#pragma once

#include "gen/scx_report_handler_if.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

struct Report {
    std::string kind; // "message", "info", "warning", "error", "fatal"
    // The level given to message(); 0 for the other kinds.
    int level;
    std::string type;
    std::string text;
};

// A report handler that keeps every report, whatever the verbosity it answers.
class RecordingReports : public scx::scx_report_handler_if {
public:
    explicit RecordingReports(int verbosity = 200) : verbosity_(verbosity) {}

    // Changes only what get_verbosity_level() answers; add() does not filter by it.
    void set_verbosity_level(int level) override { verbosity_ = level; }
    int get_verbosity_level() const override { return verbosity_; }
    void info(const char* type, const char*, int, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        add("info", 0, type, format, args);
        va_end(args);
    }
    void message(int level, const char* type, const char*, int, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        add("message", level, type, format, args);
        va_end(args);
    }
    void warning(const char* type, const char*, int, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        add("warning", 0, type, format, args);
        va_end(args);
    }
    void error(const char* type, const char*, int, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        add("error", 0, type, format, args);
        va_end(args);
    }
    void fatal(const char* type, const char*, int, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        add("fatal", 0, type, format, args);
        va_end(args);
    }

    std::vector<Report> of(const std::string& kind) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Report> result;
        for (const Report& r : reports_)
            if (r.kind == kind)
                result.push_back(r);
        return result;
    }
    // Texts of the traces (level 500) of one reporting class, in order.
    std::vector<std::string> traces(const std::string& type) const
    {
        std::vector<std::string> result;
        // of() takes the lock and returns a copy. Locking here as well would deadlock, as
        // std::mutex is not recursive.
        for (const Report& r : of("message"))
            if (r.level == 500 && r.type == type)
                result.push_back(r.text);
        return result;
    }
    // Compares whole texts, not substrings, and counts reports of every kind.
    int count(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const Report& r : reports_)
            n += r.text == text ? 1 : 0;
        return n;
    }
    bool hasText(const std::string& text) const { return count(text) > 0; }

private:
    void add(const char* kind, int level, const char* type, const char* format, va_list args)
    {
        char text[4096];
        // Formatting is done before the lock is taken. A longer text is cut to 4095 characters
        // plus the terminating zero.
        std::vsnprintf(text, sizeof text, format, args);
        std::lock_guard<std::mutex> lock(mutex_);
        // A null type is stored as an empty string, because std::string cannot be built from a
        // null pointer.
        reports_.push_back({kind, level, type != nullptr ? type : "", text});
    }

    mutable std::mutex mutex_;
    std::vector<Report> reports_;
    int verbosity_;
};

} // namespace testsupport
