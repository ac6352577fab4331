#pragma once

#include "debug/VEXIBase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kl {
class SimulationContext;
}

namespace kr {

// Entry types of a register group's delegates. value is the register's little-endian byte buffer, or for
// string registers a 256-byte character buffer on read and the C string to store on write. 0 is success.
using RegisterGroupReadFn = uint32_t (*)(void* object, uint32_t userValue, void* value, bool doSideEffects);
using RegisterGroupWriteFn = uint32_t (*)(void* object, uint32_t userValue, const void* value, bool doSideEffects);

// One declared register or bit field.
struct VEXIRegisterRecord {
    kl::Delegate read;  // RegisterGroupReadFn
    kl::Delegate write; // RegisterGroupWriteFn
    uint32_t userValue = 0;
    std::string groupName;
    std::string name;
    std::string description;
    uint32_t id = 0;
    uint32_t attribute = 0;
    std::vector<std::string> symbolTexts;
    std::vector<const char*> symbols; // the texts as the register tables show them
};

// Debug base of hand-written components: registers are declared in groups whose delegates receive a
// per-register user value; the base's register tables serve them. Record ids are declaration positions,
// fields included.
class VEXIInterface : public kl::VEXIBase {
public:
    VEXIInterface(const std::string& name, kl::SimulationContext* context);
    ~VEXIInterface() override;

    // An empty delegate keeps the current one; the flag always replaces the current one.
    void setRegisterGroup(const std::string& name, kl::Delegate read, kl::Delegate write, bool flag);
    void setRegisterGroup(const char* name, kl::Delegate read, kl::Delegate write, bool flag);

    uint32_t addRegister(const std::string& name, uint32_t userValue, uint32_t bitsWide, const std::string& description,
                         uint32_t attribute, bool hasSideEffects, uint32_t display, int32_t dwarfIndex);
    uint32_t addRegister(const char* name, uint32_t userValue, uint32_t bitsWide, const char* description,
                         uint32_t attribute, bool hasSideEffects, uint32_t display, int32_t dwarfIndex);
    // The same with the last four arguments in another order; the display kind's type tells the forms apart.
    uint32_t addRegister(const std::string& name, uint32_t userValue, uint32_t bitsWide, const std::string& description,
                         uint32_t attribute, int32_t dwarfIndex, bool hasSideEffects, eslapi::VEXIRegDisplay_t display);
    uint32_t addRegister(const char* name, uint32_t userValue, uint32_t bitsWide, const char* description,
                         uint32_t attribute, int32_t dwarfIndex, bool hasSideEffects, eslapi::VEXIRegDisplay_t display);

    uint32_t addStringRegister(const char* name, uint32_t userValue, uint32_t bitsWide, const char* description,
                               uint32_t attribute, bool hasSideEffects);
    // unused is taken and ignored.
    uint32_t addStringRegister(const std::string& name, uint32_t userValue, uint32_t bitsWide,
                               const std::string& description, uint32_t unused, uint32_t attribute,
                               bool hasSideEffects);
    uint32_t addFloatRegister(const std::string& name, uint32_t userValue, uint32_t bitsWide,
                              const std::string& description, uint32_t attribute, bool hasSideEffects);
    // symbols: one comma-separated text.
    uint32_t addSymbolRegister(const std::string& name, uint32_t userValue, uint32_t bitsWide,
                               const std::string& description, const std::string& symbols, uint32_t attribute,
                               bool hasSideEffects, int32_t dwarfIndex);

    // A bit field of the register declared last; false when no register was declared yet or the base
    // refuses it.
    bool addField(const std::string& name, uint32_t lsbOffset, uint32_t bitsWide, const std::string& description,
                  bool hasSideEffects, uint32_t display);
    void addField(const char* name, uint32_t lsbOffset, uint32_t bitsWide, const char* description, bool hasSideEffects,
                  uint32_t display);
    bool addSymbolField(const std::string& name, uint32_t lsbOffset, uint32_t bitsWide, const std::string& description,
                        const std::string& symbols, bool hasSideEffects);

    // Empty for an id that names no record.
    std::string getRegisterName(uint32_t id) const;
    size_t registerRecordCount() const { return records_.size(); }

    // By record id. The numeric forms answer 0 whatever the delegate answers; the string forms answer the
    // delegate's status. An id that names no record answers 0 and calls nothing.
    uint32_t RegisterRead(uint32_t id, uint8_t* buffer, bool doSideEffects) override;
    uint32_t RegisterReadString(uint32_t id, std::string& text, bool doSideEffects) override;
    uint32_t RegisterWrite(uint32_t id, const uint8_t* buffer, bool doSideEffects) override;
    uint32_t RegisterWriteString(uint32_t id, const std::string& text, bool doSideEffects) override;

    // Where the default group delegates lead; both answer 0 and do nothing here.
    virtual uint32_t readRegister(uint32_t userValue, void* value, bool doSideEffects);
    virtual uint32_t writeRegister(uint32_t userValue, const void* value, bool doSideEffects);

private:
    VEXIRegisterRecord& newRecord(const std::string& name, const std::string& description);
    uint32_t declareRegister(const std::string& name, uint32_t userValue, uint32_t bitsWide,
                             const std::string& description, uint32_t attribute, bool hasSideEffects, uint32_t display,
                             int32_t dwarfIndex, const char* fpFormat, const std::string* symbols);
    bool declareField(const std::string& name, uint32_t lsbOffset, uint32_t bitsWide, const std::string& description,
                      bool hasSideEffects, uint32_t display, const std::string* symbols);
    uint32_t readThroughRecord(void* record, uint8_t* buffer, bool doSideEffects);
    uint32_t writeThroughRecord(void* record, const uint8_t* buffer, bool doSideEffects);

    std::vector<std::unique_ptr<VEXIRegisterRecord>> records_;
    std::string groupName_;
    VEXIRegisterRecord* lastRegister_ = nullptr;
    kl::Delegate groupRead_;
    kl::Delegate groupWrite_;
    bool groupFlag_ = false;
};

} // namespace kr
