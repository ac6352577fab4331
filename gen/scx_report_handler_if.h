#pragma once

namespace scx {

// Where the SystemC bridge and the engine send their traces, information,
// warnings, errors and fatal errors. Formats are printf-style.
class scx_report_handler_if {
public:
    virtual void set_verbosity_level(int level) = 0;
    virtual int get_verbosity_level() const = 0;
    virtual void info(const char* msg_type, const char* file, int line, const char* format, ...) = 0;
    virtual void message(int level, const char* msg_type, const char* file, int line, const char* format, ...) = 0;
    virtual void warning(const char* msg_type, const char* file, int line, const char* format, ...) = 0;
    virtual void error(const char* msg_type, const char* file, int line, const char* format, ...) = 0;
    virtual void fatal(const char* msg_type, const char* file, int line, const char* format, ...) = 0;
    virtual ~scx_report_handler_if() {}
};

} // namespace scx
