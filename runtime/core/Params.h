#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/services/Scanners.h"

namespace kl {

// Instance parameters: texts by name, converted on access. Integer reads follow the
// Windows sizes (int and long are 32 bits) with fixed-width types.
class Params {
public:
    class ConstEntry;
    class Entry;

    struct SubstitutionError {
        std::string name;
        uint64_t position;
    };

    using const_iterator = std::map<std::string, std::string>::const_iterator;

    Entry operator[](const std::string& name);
    ConstEntry operator[](const std::string& name) const;

    void setText(const std::string& name, const std::string& text);
    void setText(const std::string& name, const char* text);
    bool getText(const std::string& name, std::string& text) const;
    // The stored text, or a process-wide empty text when absent.
    const std::string& value(const std::string& name) const;
    int32_t intValue(const std::string& name, int32_t defaultValue) const;
    bool boolValue(const std::string& name, bool defaultValue) const;
    std::string stringValue(const std::string& name, const std::string& defaultValue) const;

    // The entries "child.rest", renamed to "rest".
    Params subParams(const std::string& child) const;
    // Expands $name, ${name} and $$; unresolved references stay and are listed in errors
    // with their positions in text.
    std::string substitute(const std::string& text, std::vector<SubstitutionError>& errors,
                           uint64_t start = 0, uint64_t end = kNoPosition) const;
    void update(const Params& other);
    void addWithPrefix(const std::string& prefix, const Params& other);
    // "name = value"; false, setting nothing, without "=" or with an empty side.
    bool parseAssignment(const std::string& text);

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    std::map<std::string, std::string> entries_;
};

// A read handle on one name; every read looks the name up again.
class Params::ConstEntry {
public:
    ConstEntry(const Params& map, const std::string& name) : source_(&map), name_(name) {}

    bool getText(std::string& text) const { return source_->getText(name_, text); }
    const std::string& value() const { return source_->value(name_); }

    // Each answers false and leaves out untouched when the name is absent.
    bool get(int32_t& out) const;
    bool get(uint32_t& out) const;
    bool get(int64_t& out) const;
    bool get(uint64_t& out) const;
    bool get(bool& out) const;
    // The reads into a Windows long and unsigned long (32 bits).
    bool getLong(int32_t& out) const;
    bool getUnsignedLong(uint32_t& out) const;

    // 0 or false when absent; the integers are read as unsigned and keep their bits.
    operator int32_t() const;
    operator uint32_t() const;
    operator int64_t() const;
    operator uint64_t() const;
    operator bool() const;

protected:
    const Params* source_;
    std::string name_;
};

// A read and write handle on one name; nothing is inserted until a write.
class Params::Entry : public Params::ConstEntry {
public:
    Entry(Params& map, const std::string& name) : ConstEntry(map, name), target_(&map) {}
    Entry(const Entry&) = default;

    // Assigning an entry copies its value text, not the handle.
    Entry& operator=(const Entry& other);
    Entry& operator=(const ConstEntry& other);
    Entry& operator=(const std::string& text);
    Entry& operator=(const char* text);
    Entry& operator=(int32_t number);
    Entry& operator=(uint32_t number);
    Entry& operator=(int64_t number);
    Entry& operator=(uint64_t number);
    Entry& operator=(bool flag);

private:
    Params* target_;
};

} // namespace kl
