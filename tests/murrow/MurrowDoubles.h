#pragma once

// Doubles of what Murrow meets in a simulation: a core's debug interface that counts its calls and
// can refuse them, trace sources and event classes, the trace registry and the plug-in's registry.
#include "debug/VEXIAllUnsupported.h"
#include "runtime/core/ComponentRegistry.h"
#include "trace/EventClass.h"
#include "trace/EventFieldType.h"
#include "trace/SystemTraceInterface.h"
#include "trace/TraceSource.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace murrowtest {

// A core's "eslapi.SVEXI2": named registers, memory spaces over one memory window.
class CoreDouble : public VEXIAllUnsupported {
public:
    struct Register {
        std::string name;
        uint32_t id;
        uint64_t value;
    };
    struct MemoryCall {
        bool write;
        uint32_t space;
        uint64_t address;
        uint32_t count;
        uint32_t unit;
        bool operator==(const MemoryCall& o) const
        {
            return write == o.write && space == o.space && address == o.address && count == o.count && unit == o.unit;
        }
    };

    static constexpr uint64_t kBase = 0x1000;
    static constexpr uint64_t kSize = 0x10000;

    // The stand-in's kind: R0, R1, SPSR, "Secure" and "Normal" (listed after another space).
    static std::unique_ptr<CoreDouble> make32();
    // X0, X1, "Guest" and "NS Hyp".
    static std::unique_ptr<CoreDouble> make64();

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    eslapi::VEXIReturn_t VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer) override;
    eslapi::VEXIReturn_t VEXIRegGetMap(uint32_t groupId, uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                       eslapi::VEXIRegInfo_t* regs) override;
    eslapi::VEXIReturn_t VEXIRegWrite(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                      uint8_t doSideEffects) override;
    eslapi::VEXIReturn_t VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                     uint8_t doSideEffects) override;
    eslapi::VEXIReturn_t VEXIMemGetSpaces(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          eslapi::VEXIMemSpaceInfo_t* spaces) override;
    eslapi::VEXIReturn_t VEXIMemWrite(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                      uint32_t unitSizeInBytes, const uint8_t* data, uint32_t* actualNumOfUnitsWritten,
                                      uint8_t doSideEffects) override;
    eslapi::VEXIReturn_t VEXIMemRead(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                     uint8_t doSideEffects) override;

    Register* reg(const std::string& name);
    uint64_t value(const std::string& name) { return reg(name)->value; }
    void set(const std::string& name, uint64_t v) { reg(name)->value = v; }
    void put(uint64_t address, const void* data, size_t length);
    void putWords(uint64_t address, std::initializer_list<uint64_t> words, uint32_t width);
    void putString(uint64_t address, const std::string& text) { put(address, text.c_str(), text.size() + 1); }
    std::string text(uint64_t address, size_t length) const;
    std::vector<MemoryCall> memoryCalls(bool write) const;

    std::vector<Register> registers;
    std::vector<std::string> spaces;
    std::vector<uint8_t> memory = std::vector<uint8_t>(kSize, 0);
    std::vector<MemoryCall> calls;
    std::vector<uint32_t> mapStarts;
    uint32_t registerReads = 0;
    uint32_t registerWrites = 0;
    // Refuses a memory call (status 1, nothing moved) when it answers true.
    std::function<bool(const MemoryCall&)> refuse;
    // Any other side effect flag than 0 is a fault of the caller.
    bool sideEffectsAsked = false;
};

class FakeSource;

class FakeField : public QTV::v1::EventFieldType {
public:
    FakeField(FakeSource* source, uint32_t index, std::string name) : source_(source), index_(index), name_(name) {}
    QTV::v1::TraceSource* GetSource() const override;
    uint32_t GetIndex() const override { return index_; }
    const char* GetName() const override { return name_.c_str(); }
    const char* GetDescription() const override { return ""; }
    uint32_t GetType() const override { return 0; }
    uint16_t GetSize() const override { return 1; }
    uint16_t GetMaxSize() const override { return 1; }
    uint32_t GetNumEnumElements() const override { return 0; }
    const QTV::v1::EnumElement* GetEnumElement(uint32_t) const override { return nullptr; }
    const char* LookupEnumElement(uint32_t) const override { return nullptr; }

private:
    FakeSource* source_;
    uint32_t index_;
    std::string name_;
};

// One byte per selected field, in field order.
class FakeEventClass : public QTV::v1::EventClass {
public:
    FakeEventClass(FakeSource* source, uint32_t mask);
    uint16_t GetId() const override { return 1; }
    QTV::v1::TraceSource* GetSource() const override;
    uint32_t GetFieldMask() const override { return mask_; }
    uint32_t GetRecordSize() const override { return uint32_t(fields_.size()); }
    uint32_t GetNumFields() const override { return uint32_t(fields_.size()); }
    const QTV::v1::EventFieldType* GetField(uint32_t position) const override;
    int32_t GetValueIndex(const char* name) const override;
    uint32_t GetFieldOffset(uint32_t position) const override { return position; }
    uint32_t RegisterCallback(QTV::v1::EventCallback callback, void* userData) override;
    uint32_t UnregisterCallback(QTV::v1::EventCallback, void*) override { return 3; }
    uint32_t SourceRequest(uintptr_t, uintptr_t) override { return 0; }

    // Calls every callback with a record of the named values (missing ones 0).
    void emit(const std::map<std::string, uint8_t>& values);
    size_t callbackCount() const { return callbacks_.size(); }

private:
    FakeSource* source_;
    uint32_t mask_;
    std::vector<const FakeField*> fields_;
    std::vector<std::pair<QTV::v1::EventCallback, void*>> callbacks_;
};

class FakeSource : public QTV::v1::TraceSource {
public:
    FakeSource(std::string name, std::vector<std::string> fieldNames);
    uint32_t GetIndex() const override { return 0; }
    const char* GetName() const override { return name_.c_str(); }
    const char* GetDescription() const override { return ""; }
    uint32_t GetNumFields() const override { return uint32_t(fields_.size()); }
    const QTV::v1::EventFieldType* GetFieldByName(const char* name) const override;
    const QTV::v1::EventFieldType* GetField(uint32_t index) const override;
    QTV::v1::EventClass* CreateEventClass(uint32_t mask) override;
    uint32_t AddCounter32(uint32_t*) override { return 0; }
    uint32_t AddCounter64(uint64_t*) override { return 0; }
    uint32_t RemoveCounter32(uint32_t*) override { return 3; }
    uint32_t RemoveCounter64(uint64_t*) override { return 3; }

    // Every class made so far gets the event.
    void emit(const std::map<std::string, uint8_t>& values);

    bool refuseCallbacks = false;
    bool noEventClass = false;
    bool noValueIndex = false;

private:
    friend class FakeEventClass;
    std::string name_;
    std::vector<std::unique_ptr<FakeField>> fields_;
    std::map<uint32_t, std::unique_ptr<FakeEventClass>> classes_;
};

// A component as the trace registry hands it out.
class FakeComponent : public QTV::v1::ComponentTraceInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    uint32_t GetNumOfTraceSources() override { return uint32_t(sources.size()); }
    QTV::v1::TraceSource* GetTraceSource(const char* name) override;
    QTV::v1::TraceSource* GetTraceSourceAt(uint32_t index) override;
    uint32_t GetComponentTraceFlags() override { return 0; }
    const char* GetComponentName() override { return "core"; }
    const char* GetComponentVersion() override { return "1"; }

    FakeSource* source(const std::string& name);

    std::vector<std::unique_ptr<FakeSource>> sources;
    eslapi::CAInterface* debug = nullptr;
    bool noTraceInterface = false;
};

// A processor core as the trace registry shows it: "PERIODIC" and "SEMIHOSTING_PRECALL".
struct CoreComponent {
    explicit CoreComponent(std::unique_ptr<CoreDouble> core_,
                           std::vector<std::string> fields = {"REG_WIDTH", "NS", "EL2"});
    // Opens a semihosting call as the core does: "semihostAction" 1, then the event.
    void semihost(uint64_t operation, uint64_t parameter, uint8_t width = 4, uint8_t ns = 0, uint8_t el2 = 0);

    std::unique_ptr<CoreDouble> core;
    FakeComponent component;
};

class FakeSystemTrace : public QTV::v1::SystemTraceInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    uint32_t GetNumOfTraceComponents() override;
    const char* GetComponentTracePath(uint32_t index) override;
    QTV::v1::ComponentTraceInterface* GetComponentTrace(const char* path) override;
    QTV::v1::ComponentTraceInterface* GetComponentTraceAt(uint32_t index) override;

    std::vector<std::pair<std::string, QTV::v1::ComponentTraceInterface*>> components;
    uint32_t calls = 0;
};

// The registry a plug-in host hands to RegisterSimulation.
class SimulationDouble : public eslapi::CAInterface {
public:
    SimulationDouble();
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;

    kl::SimpleComponentRegistry components{nullptr};
    FakeSystemTrace trace;
    bool noComponentRegistry = false;
};

} // namespace murrowtest
