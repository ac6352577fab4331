#pragma once

#include "debug/VEXIParameterAccessor.h"
#include "debug/VEXIRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace IoT_Halvane_48_NMS {

// How a generated component keeps one of its own parameters.
enum class ParameterStorage : uint8_t {
    U32,  // integer: the low 32 bits of a write
    U8,   // 8-bit integer: the low 8 bits of a write
    U64,  // 64-bit integer: the whole value
    Bool, // one byte holding 0 or 1
    Text,
};

// One own parameter and the member field that holds it.
struct ParameterField {
    uint32_t id;
    ParameterStorage storage;
    void* field; // uint32_t, uint8_t, uint64_t, bool or std::string, as storage says
};

// The four parameter functions of one generated class, over the fields of one instance, listed in the
// order of the class's parameter descriptions. The writes store without any check; an id the function
// does not serve prints the class's error line on standard output and answers 1.
class ParameterAccess {
public:
    ParameterAccess(const char* className, std::vector<ParameterField> fields);

    eslapi::VEXIReturn_t read(uint32_t id, uint64_t* value) const;
    eslapi::VEXIReturn_t readString(uint32_t id, std::string& value) const;
    eslapi::VEXIReturn_t write(uint32_t id, const uint64_t* value) const;
    eslapi::VEXIReturn_t writeString(uint32_t id, const std::string& value) const;

    const std::vector<ParameterField>& fields() const { return fields_; }

    // The accessor records the debug interface takes: one per field in order, integer and bool
    // parameters through the owner's two integer functions, text parameters through its two string
    // functions, then the closing record with id 0 and no bindings.
    template <class Owner>
    std::vector<kl::VEXIParameterAccessor> accessors(Owner* owner) const;

private:
    const ParameterField* find(uint32_t id, bool text) const;
    eslapi::VEXIReturn_t undefined(const char* function, uint32_t id) const;

    const char* className_;
    std::vector<ParameterField> fields_;
};

namespace detail {

// The calling form of the debug base's accessor delegates, reaching the owner's parameter functions.
template <class Owner>
struct ParameterAccessorStubs {
    static uint32_t readInt(void* owner, uint32_t id, int64_t& value)
    {
        return static_cast<Owner*>(owner)->parameter_read_func(id, reinterpret_cast<uint64_t*>(&value));
    }
    static uint32_t readString(void* owner, uint32_t id, std::string& value)
    {
        return static_cast<Owner*>(owner)->parameter_read_string_func(id, value);
    }
    static uint32_t writeInt(void* owner, uint32_t id, const int64_t* value)
    {
        return static_cast<Owner*>(owner)->parameter_write_func(id, reinterpret_cast<const uint64_t*>(value));
    }
    static uint32_t writeString(void* owner, uint32_t id, const std::string& value)
    {
        return static_cast<Owner*>(owner)->parameter_write_string_func(id, value);
    }
};

} // namespace detail

template <class Owner>
std::vector<kl::VEXIParameterAccessor> ParameterAccess::accessors(Owner* owner) const
{
    using Stubs = detail::ParameterAccessorStubs<Owner>;
    void* object = static_cast<void*>(owner);
    std::vector<kl::VEXIParameterAccessor> records;
    records.reserve(fields_.size() + 1);
    for (const ParameterField& field : fields_) {
        kl::VEXIParameterAccessor record{field.id, {}, {}, {}, {}};
        if (field.storage == ParameterStorage::Text) {
            record.getString = kl::Delegate::make(object, &Stubs::readString);
            record.setString = kl::Delegate::make(object, &Stubs::writeString);
        } else {
            record.getInt = kl::Delegate::make(object, &Stubs::readInt);
            record.setInt = kl::Delegate::make(object, &Stubs::writeInt);
        }
        records.push_back(record);
    }
    records.push_back(kl::VEXIParameterAccessor{0, {}, {}, {}, {}});
    return records;
}

} // namespace IoT_Halvane_48_NMS
