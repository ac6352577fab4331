#pragma once

#include "debug/VEXIRecords.h"
#include "gen/ParameterIds.h"

#include <cstddef>
#include <cstdint>

// The format of a generated component type's table. Every type of the board's generated units is one
// TypeTable (gen/ComponentTypes*.h); the generated component base, its factory, its filters and its
// debug rows all read that one table.
namespace gen {

// A view of a constant array.
template <class T>
struct Rows {
    const T* data = nullptr;
    uint32_t count = 0;

    constexpr Rows() = default;
    template <size_t N>
    constexpr Rows(const T (&rows)[N]) : data(rows), count(static_cast<uint32_t>(N))
    {
    }
    constexpr const T* begin() const { return data; }
    constexpr const T* end() const { return data + count; }
    constexpr const T& operator[](uint32_t i) const { return data[i]; }
};

// How a parameter is stored: the width an integer write keeps (S32 reads back sign-extended), or a text.
enum class ParameterKind : uint8_t { U32, U8, U64, Bool, Text, S32 };

constexpr eslapi::VEXIParameterType_t dataTypeOf(ParameterKind kind)
{
    return kind == ParameterKind::Text   ? eslapi::VEXI_PARAM_STRING
           : kind == ParameterKind::Bool ? eslapi::VEXI_PARAM_BOOL
                                         : eslapi::VEXI_PARAM_INT;
}

inline constexpr int64_t kFullMin = INT64_MIN;
inline constexpr int64_t kFullMax = INT64_MAX;

// One own parameter of a type, in the order of its descriptions.
struct ParameterRow {
    ParameterIdRow id;
    ParameterKind kind;
    bool runTime;
    int64_t defaultValue;
    const char* defaultText;
    int64_t minValue;
    int64_t maxValue;
    const char* description;
};

// One entry of a parameter filter: the child's parameter (its id row gives key and child id), the
// treatment bits (0 restyles, kDerivedByParent or kFixedByParent hides) and the description shown.
struct FilterRow {
    ParameterIdRow id;
    uint32_t treatment;
    eslapi::VEXIParameterType_t dataType;
    int64_t defaultValue;
    const char* defaultText;
    int64_t minValue;
    int64_t maxValue;
    const char* description;
};

// A filter class ParameterFilter_<child>_of_<ChildType>_to_<Parent> and its entries in table order.
struct FilterTable {
    const char* child;
    const char* childType;
    const char* parent;
    Rows<FilterRow> rows;
};

// A value a parent writes into a child's parameter map over the user's, as text. kPinOwnValue pins
// the parent's own parameter of the same name (or the one `source` names), as it reads it, in decimal.
struct PinnedValue {
    ParameterIdRow id;
    const char* text;
    const ParameterIdRow* source = nullptr;
};
inline constexpr const char* kPinOwnValue = nullptr;

// One child in declaration order: its name, its component type (the name its factory is found by),
// its filter (null: listed unfiltered) and the values the parent pins on it.
struct ChildRow {
    const char* name;
    const char* type;
    const FilterTable* filter;
    Rows<PinnedValue> pinned;
};

// Which version text a column carries.
enum class VersionText : uint8_t { Unreleased, Release, Empty };

const char* versionText(VersionText version);

struct TypeTable {
    const char* typeName;
    const char* category;
    const char* description;
    VersionText factoryVersion;
    Rows<ParameterRow> parameters;
    Rows<ChildRow> children;
    // The constructor reads the own integer and bool (and, with storesTextParameters, text)
    // parameters from the instance map and stores them through the write functions.
    bool storesParameters;
    bool storesTextParameters;
    // Types with a bus decoder carry an addressable port.
    bool hasDecoder;
    // Debug object columns: the target version and the "ETFR" register id.
    VersionText debugVersion;
    uint32_t etfrId;
    // parameter_write_func stores integers clamped to their range (the value read as signed 64-bit)
    // instead of cut to their width; the top component's `diagnostics` is written this way.
    bool clampsIntegerWrites = false;
    // The `version` and `documentation_file` properties; the common ones ("unreleased", empty) otherwise.
    VersionText propertyVersion = VersionText::Unreleased;
    const char* documentationFile = "";
};

// The documentation reference of the types that carry one in their `documentation_file` property.
inline constexpr const char* kDocumentationReference = "README.md";

// Property keys and values every generated type hands to its base, before its own three.
struct PropertyRow {
    const char* key;
    const char* value;
};
extern const Rows<PropertyRow> kCommonProperties;

} // namespace gen
