/*
 * Describes one field and keeps its enum elements in a vector sorted by value, without duplicates.
 * Lookup, insertion, removal and renaming share one binary search, which relies on that order.
 */
#include "trace/KLEventFieldType.h"

#include "trace/EventSourceBase.h"

#include <algorithm>

namespace kl {

namespace {

bool valueBelow(const QTV::v1::EnumElement& element, uint32_t value)
{
    return element.value < value;
}

} // namespace

KLEventFieldType::KLEventFieldType(EventSourceBase* source, uint32_t index, const std::string& name,
                                   const std::string& description, uint32_t type, uint16_t size, uint16_t maxSize)
    : source_(source), index_(index), name_(name), description_(description), type_(type), size_(size),
      maxSize_(size != 0 && maxSize == 0 ? size : maxSize)
{
}

QTV::v1::TraceSource* KLEventFieldType::GetSource() const
{
    return source_;
}

// The pointer goes into the vector, so adding or removing elements can invalidate it.
const QTV::v1::EnumElement* KLEventFieldType::GetEnumElement(uint32_t i) const
{
    return i < enumElements_.size() ? &enumElements_[i] : nullptr;
}

const char* KLEventFieldType::LookupEnumElement(uint32_t value) const
{
    auto it = std::lower_bound(enumElements_.begin(), enumElements_.end(), value, valueBelow);
    // The search stops at the first value not below the one sought, so equality must be checked:
    // among 1, 4 and 9, looking up 5 lands on 9 and gives null.
    return it != enumElements_.end() && it->value == value ? it->name : nullptr;
}

bool KLEventFieldType::addEnumElement(uint32_t value, const char* name)
{
    auto it = std::lower_bound(enumElements_.begin(), enumElements_.end(), value, valueBelow);
    if (it != enumElements_.end() && it->value == value)
        return false;
    // Inserting at the search position keeps the order. The caller's text must outlive its use
    // here.
    enumElements_.insert(it, QTV::v1::EnumElement{value, name});
    return true;
}

bool KLEventFieldType::removeEnumElement(uint32_t value)
{
    auto it = std::lower_bound(enumElements_.begin(), enumElements_.end(), value, valueBelow);
    if (it == enumElements_.end() || it->value != value)
        return false;
    enumElements_.erase(it);
    return true;
}

bool KLEventFieldType::renameEnumElement(uint32_t value, const char* name)
{
    auto it = std::lower_bound(enumElements_.begin(), enumElements_.end(), value, valueBelow);
    if (it == enumElements_.end() || it->value != value)
        return false;
    // The sort key is untouched, so no element has to move.
    it->name = name;
    return true;
}

} // namespace kl
