// The test plug-in "INSTCOUNT", built only against the plug-in and trace interface headers. Through
// "SystemTraceInterface1" it subscribes to the "INST" and "PREFETCH" sources of the core "cpu<core>"
// (the first by default), counts the instructions whose PC lies in [start, end) by instruction class,
// counts the prefetch requests by side, and at release writes its figures as one JSON object to the
// file named by "out" (standard output when empty). With "throw_after" set it stands for a model
// that fails on the core's thread: the event of that many counted instructions throws.
#include "trace/EventClass.h"
#include "trace/EventFieldType.h"
#include "trace/SystemTraceInterface.h"
#include "trace/TraceSource.h"
#include "trace/plugins/PluginInterface.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum ParameterId : uint32_t { kStart = 0, kEnd = 1, kOut = 2, kCore = 3, kThrowAfter = 4 };

const eslapi::VEXIParameterInfo_t kInfos[] = {
    {kStart, "start", eslapi::VEXI_PARAM_INT, "First address counted", 0, 0, 0xFFFFFFFF, 0, ""},
    {kEnd, "end", eslapi::VEXI_PARAM_INT, "Address after the last one counted", 0, 0, 0x100000000, 0x100000000, ""},
    {kOut, "out", eslapi::VEXI_PARAM_STRING, "File the figures are written to at release", 0, 0, 0, 0, ""},
    {kCore, "core", eslapi::VEXI_PARAM_INT, "Index of the core traced", 0, 0, 3, 0, ""},
    {kThrowAfter, "throw_after", eslapi::VEXI_PARAM_INT, "Instructions counted before one throws (0: never)", 0, 0,
     0x7FFFFFFFFFFFFFFF, 0, ""},
};
constexpr uint32_t kInfoCount = sizeof(kInfos) / sizeof(kInfos[0]);

// The instruction classes of RV32IMAC, in the order of the JSON object.
enum Class : unsigned { kAlu, kLoad, kStore, kBranch, kJump, kMulDiv, kAtomic, kCsr, kSystem, kOther, kClasses };
const char* const kClassNames[kClasses] = {"alu",    "load",   "store", "branch", "jump",
                                           "muldiv", "atomic", "csr",   "system", "other"};

Class compressedClass(uint32_t bits)
{
    const uint32_t quadrant = bits & 3;
    const uint32_t funct3 = (bits >> 13) & 7;
    const uint32_t rd = (bits >> 7) & 31;
    const uint32_t rs2 = (bits >> 2) & 31;
    const bool bit12 = ((bits >> 12) & 1) != 0;
    switch (quadrant) {
    case 0:
        if (funct3 == 0)
            return bits == 0 ? kOther : kAlu; // c.addi4spn; all zeros is illegal
        return funct3 == 2 ? kLoad : funct3 == 6 ? kStore : kOther;
    case 1:
        if (funct3 == 1 || funct3 == 5)
            return kJump; // c.jal, c.j
        return funct3 >= 6 ? kBranch : kAlu;
    default:
        if (funct3 == 2)
            return kLoad; // c.lwsp
        if (funct3 == 6)
            return kStore; // c.swsp
        if (funct3 == 0)
            return kAlu; // c.slli
        if (funct3 == 4) {
            if (rs2 != 0)
                return kAlu; // c.mv, c.add
            if (!bit12)
                return kJump; // c.jr
            return rd == 0 ? kSystem : kJump; // c.ebreak, c.jalr
        }
        return kOther;
    }
}

Class instructionClass(uint32_t bits, uint8_t size)
{
    if (size == 2)
        return compressedClass(bits & 0xFFFF);
    if (size != 4)
        return kOther;
    switch (bits & 0x7F) {
    case 0x03: return kLoad;
    case 0x23: return kStore;
    case 0x63: return kBranch;
    case 0x6F:
    case 0x67: return kJump;
    case 0x33: return (bits >> 25) == 1 ? kMulDiv : kAlu;
    case 0x13:
    case 0x37:
    case 0x17: return kAlu;
    case 0x2F: return kAtomic;
    case 0x73: return ((bits >> 12) & 7) != 0 ? kCsr : kSystem;
    case 0x0F: return kSystem;
    default: return kOther;
    }
}

bool named(eslapi::if_name_t name, eslapi::if_name_t wanted)
{
    return name != nullptr && std::strcmp(name, wanted) == 0;
}

bool endsWith(const char* text, const char* tail)
{
    const size_t length = std::strlen(text);
    const size_t tailLength = std::strlen(tail);
    return length >= tailLength && std::strcmp(text + length - tailLength, tail) == 0;
}

std::string quoted(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\')
            out += '\\';
        out += *c;
    }
    return out + "\"";
}

std::string number(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%" PRIu64, value);
    return text;
}

uint32_t read32(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

class Instance : public QTV::v0::PluginInstance {
public:
    Instance(const char* name, uint32_t count, const eslapi::VEXIParameterValue_t* values) : name_(name)
    {
        for (uint32_t i = 0; i < count; ++i) {
            const eslapi::VEXIParameterValue_t& v = values[i];
            if (v.parameterID == kStart)
                start_ = static_cast<uint64_t>(v.intValue);
            else if (v.parameterID == kEnd)
                end_ = static_cast<uint64_t>(v.intValue);
            else if (v.parameterID == kOut)
                out_ = v.stringValue;
            else if (v.parameterID == kCore) {
                // snprintf rather than std::to_string, whose digit table would be exported
                char name[32];
                std::snprintf(name, sizeof name, "cpu%" PRId64, static_cast<int64_t>(v.intValue));
                core_ = name;
            } else if (v.parameterID == kThrowAfter)
                throwAfter_ = static_cast<uint64_t>(v.intValue);
        }
    }
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if ((!named(ifName, IFNAME()) && !named(ifName, eslapi::CAInterface::IFNAME())) || minRev > 0)
            return nullptr;
        if (actualRev != nullptr)
            *actualRev = 0;
        return this;
    }
    eslapi::VEXIReturn_t RegisterSimulation(eslapi::CAInterface* registry) override
    {
        if (registry == nullptr)
            return eslapi::VEXI_STATUS_IllegalArgument;
        auto* system = static_cast<QTV::v1::SystemTraceInterface*>(
            registry->ObtainInterface(QTV::v1::SystemTraceInterface::IFNAME(), 0, nullptr));
        if (system == nullptr) {
            std::fprintf(stderr, "%s: no SystemTraceInterface1\n", name_.c_str());
            return eslapi::VEXI_STATUS_GeneralError;
        }
        QTV::v1::ComponentTraceInterface* core = nullptr;
        const std::string tail = "." + core_;
        for (uint32_t i = 0; i < system->GetNumOfTraceComponents() && core == nullptr; ++i) {
            const char* path = system->GetComponentTracePath(i);
            if (path != nullptr && (core_ == path || endsWith(path, tail.c_str())))
                core = system->GetComponentTraceAt(i);
        }
        if (core == nullptr) {
            std::fprintf(stderr, "%s: no trace of a core named %s\n", name_.c_str(), core_.c_str());
            return eslapi::VEXI_STATUS_GeneralError;
        }
        const char* const instFields[] = {"PC", "OPCODE", "SIZE"};
        const char* const prefetchFields[] = {"SIDE"};
        if (!subscribe(core, "INST", instFields, &Instance::instructionEvent, instFields_) ||
            !subscribe(core, "PREFETCH", prefetchFields, &Instance::prefetchEvent, prefetchFields_))
            return eslapi::VEXI_STATUS_GeneralError;
        return eslapi::VEXI_STATUS_OK;
    }
    // The sources went with the cores' terminate: only the figures are left to write.
    void Release() override
    {
        const std::string json = figures();
        if (out_.empty()) {
            std::fputs(json.c_str(), stdout);
            std::fflush(stdout);
        } else if (FILE* f = std::fopen(out_.c_str(), "w")) {
            std::fputs(json.c_str(), f);
            std::fclose(f);
        } else {
            std::fprintf(stderr, "%s: cannot write %s\n", name_.c_str(), out_.c_str());
        }
        delete this;
    }
    const char* GetName() const override { return name_.c_str(); }

private:
    using Callback = void (*)(void*, const QTV::v1::EventClass*, const uint8_t*);

    template <size_t N>
    bool subscribe(QTV::v1::ComponentTraceInterface* core, const char* sourceName, const char* const (&fields)[N],
                   Callback callback, uint32_t (&offsets)[N])
    {
        QTV::v1::TraceSource* source = core->GetTraceSource(sourceName);
        if (source == nullptr) {
            std::fprintf(stderr, "%s: %s has no source %s\n", name_.c_str(), core_.c_str(), sourceName);
            return false;
        }
        uint32_t mask = 0;
        for (const char* field : fields) {
            const QTV::v1::EventFieldType* type = source->GetFieldByName(field);
            if (type == nullptr) {
                std::fprintf(stderr, "%s: %s has no field %s\n", name_.c_str(), sourceName, field);
                return false;
            }
            mask |= 1u << type->GetIndex();
        }
        QTV::v1::EventClass* eventClass = source->CreateEventClass(mask);
        if (eventClass == nullptr) {
            std::fprintf(stderr, "%s: no event class of %s\n", name_.c_str(), sourceName);
            return false;
        }
        for (size_t i = 0; i < N; ++i) {
            const int32_t position = eventClass->GetValueIndex(fields[i]);
            if (position < 0) {
                std::fprintf(stderr, "%s: %s has no field %s\n", name_.c_str(), sourceName, fields[i]);
                return false;
            }
            offsets[i] = eventClass->GetFieldOffset(static_cast<uint32_t>(position));
        }
        eventClass->RegisterCallback(callback, this);
        return true;
    }

    static void instructionEvent(void* self, const QTV::v1::EventClass*, const uint8_t* record)
    {
        static_cast<Instance*>(self)->onInstruction(record);
    }
    static void prefetchEvent(void* self, const QTV::v1::EventClass*, const uint8_t* record)
    {
        static_cast<Instance*>(self)->onPrefetch(record);
    }
    void onInstruction(const uint8_t* record)
    {
        const uint64_t pc = read32(record + instFields_[0]);
        if (pc < start_ || pc >= end_)
            return;
        const uint8_t size = record[instFields_[2]];
        ++total_;
        if (size == 2)
            ++compressed_;
        ++classes_[instructionClass(read32(record + instFields_[1]), size)];
        if (throwAfter_ != 0 && total_ == throwAfter_)
            throw std::runtime_error(name_ + ": failing after " + number(total_) + " instructions of " + core_);
    }
    void onPrefetch(const uint8_t* record) { ++prefetches_[record[prefetchFields_[0]] == 0 ? 0 : 1]; }

    std::string figures() const
    {
        std::string json = "{\"name\": " + quoted(name_.c_str()) + ", \"start\": " + number(start_) +
                           ", \"end\": " + number(end_) + ", \"instructions\": " + number(total_) +
                           ", \"compressed\": " + number(compressed_) + ", \"classes\": {";
        for (unsigned i = 0; i < kClasses; ++i)
            json += std::string(i == 0 ? "" : ", ") + quoted(kClassNames[i]) + ": " + number(classes_[i]);
        json += "}, \"prefetches\": {\"instruction\": " + number(prefetches_[0]) +
                ", \"data\": " + number(prefetches_[1]) + "}}\n";
        return json;
    }

    std::string name_;
    uint64_t start_ = 0;
    uint64_t end_ = 0x100000000;
    std::string out_;
    std::string core_ = "cpu0";
    uint64_t throwAfter_ = 0;
    uint32_t instFields_[3] = {};
    uint32_t prefetchFields_[1] = {};
    uint64_t total_ = 0;
    uint64_t compressed_ = 0;
    uint64_t classes_[kClasses] = {};
    uint64_t prefetches_[2] = {};
};

class Factory : public QTV::v1::PluginFactory {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (!named(ifName, IFNAME()) || minRev > 1)
            return nullptr;
        if (actualRev != nullptr)
            *actualRev = 1;
        return this;
    }
    uint32_t GetNumberOfParameters() override { return kInfoCount; }
    eslapi::VEXIReturn_t GetParameterInfos(eslapi::VEXIParameterInfo_t* infos) override
    {
        if (infos == nullptr)
            return eslapi::VEXI_STATUS_IllegalArgument;
        for (uint32_t i = 0; i < kInfoCount; ++i)
            infos[i] = kInfos[i];
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::CAInterface* Instantiate(const char* name, uint32_t count, const eslapi::VEXIParameterValue_t* values) override
    {
        return new Instance(name != nullptr ? name : "", values != nullptr ? count : 0, values);
    }
    void Release() override {}
    const char* GetType() override { return "INSTCOUNT"; }
};

} // namespace

PLUGIN_EXPORT eslapi::CAInterface* GetCAInterface()
{
    static Factory factory;
    return &factory;
}
