#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "runtime/services/JSONValue.h"

namespace kl {

// Renders a JSONValue as text. Pretty form: each object member on its own line,
// indented four spaces per level; arrays stay on one line. Hexadecimal form:
// unsigned integers as 0x... (not valid JSON, but read back by JSONReader).
class JSONStreamWriter {
public:
    JSONStreamWriter(bool hexadecimal, bool pretty);
    // Writes the value and flushes; the stream's format flags are left as they were.
    virtual void write(std::ostream& out, const JSONValue& value);
    virtual ~JSONStreamWriter();

    void writeIndent(std::ostream& out);

protected:
    void writeString(std::ostream& out, const std::string& text);
    void openObject(std::ostream& out);
    void closeObject(std::ostream& out);

    bool pretty_;
    int32_t depth_ = 0;
    bool hexadecimal_;
    std::string separator_;
};

// The form checkpoint streams are stored in: pretty, decimal, and "component" and
// "version" ahead of the other members of every object.
class JSONCheckpointWriter : public JSONStreamWriter {
public:
    JSONCheckpointWriter();
    void write(std::ostream& out, const JSONValue& value) override;

private:
    void writeMember(std::ostream& out, const std::string& key, const JSONValue& value);
};

} // namespace kl
