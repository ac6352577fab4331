#pragma once

#include "trace/EventFieldType.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kl {

class EventSourceBase;

// A field description owned by its trace source.
class KLEventFieldType final : public QTV::v1::EventFieldType {
public:
    // A nonzero size without a maximum makes the maximum equal to the size.
    KLEventFieldType(EventSourceBase* source, uint32_t index, const std::string& name,
                     const std::string& description, uint32_t type, uint16_t size, uint16_t maxSize);

    QTV::v1::TraceSource* GetSource() const override;
    uint32_t GetIndex() const override { return index_; }
    const char* GetName() const override { return name_.c_str(); }
    const char* GetDescription() const override { return description_.c_str(); }
    uint32_t GetType() const override { return type_; }
    uint16_t GetSize() const override { return size_; }
    uint16_t GetMaxSize() const override { return maxSize_; }
    uint32_t GetNumEnumElements() const override { return static_cast<uint32_t>(enumElements_.size()); }
    const QTV::v1::EnumElement* GetEnumElement(uint32_t i) const override;
    const char* LookupEnumElement(uint32_t value) const override;

    // Keeps the elements sorted by value; false for a value already present. The
    // name is not copied.
    bool addEnumElement(uint32_t value, const char* name);
    // False when no element has that value.
    bool removeEnumElement(uint32_t value);
    bool renameEnumElement(uint32_t value, const char* name);
    // A field made on its own joins a source at that position.
    void adopt(EventSourceBase* source, uint32_t index)
    {
        source_ = source;
        index_ = index;
    }

    const std::string& name() const { return name_; }

private:
    EventSourceBase* source_;
    uint32_t index_;
    std::string name_;
    std::string description_;
    uint32_t type_;
    uint16_t size_;
    uint16_t maxSize_;
    std::vector<QTV::v1::EnumElement> enumElements_;
};

} // namespace kl
