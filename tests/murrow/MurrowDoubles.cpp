/*
 * Imitates a core, its trace sources and the simulation around them, so that a client of the
 * eslapi and QTV interfaces can be tested without a real model. A client goes from
 * SimulationDouble through the component registry to FakeSystemTrace, then to a FakeComponent,
 * which answers trace requests itself and passes others to its CoreDouble. An event travels from
 * FakeSource through the event classes created on it to their callbacks, so a callback must be
 * registered before the emit it is to see. CoreDouble records calls and side-effect requests for
 * tests to inspect, and flags on the doubles make chosen steps fail.
 */
#include "tests/murrow/MurrowDoubles.h"

#include <algorithm>

namespace murrowtest {

namespace {

// Compares the text, not the pointers, and takes a null name as no match.
bool named(eslapi::if_name_t name, const char* wanted)
{
    return name != nullptr && std::strcmp(name, wanted) == 0;
}

// Registers 0..39 with plain names, then the ones a kind names.
std::unique_ptr<CoreDouble> makeCore(std::initializer_list<const char*> names, std::vector<std::string> spaces)
{
    auto core = std::make_unique<CoreDouble>();
    uint32_t id = 100;
    for (const char* name : names)
        core->registers.push_back({name, id++, 0});
    // Padding goes in at the front, so the four named registers end up at positions 36 to 39 of
    // 40. Ids follow creation instead: the named ones have 100 to 103, while position 0 holds r39
    // with id 139. A client that confuses position with id, or stops after a first short page of
    // the map, will not find R0.
    while (core->registers.size() < 40)
        core->registers.insert(core->registers.begin(), {"r" + std::to_string(core->registers.size()), id++, 0});
    core->spaces = std::move(spaces);
    return core;
}

} // namespace

std::unique_ptr<CoreDouble> CoreDouble::make32()
{
    return makeCore({"R0", "R1", "SPSR", "semihostAction"}, {"Other", "Secure", "Normal"});
}

// The presence of X0 is what CoreComponent::semihost uses to tell this kind from the 32-bit one.
std::unique_ptr<CoreDouble> CoreDouble::make64()
{
    return makeCore({"X0", "X1", "SPSR", "semihostAction"}, {"Guest", "Other", "NS Hyp"});
}

eslapi::CAInterface* CoreDouble::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                 eslapi::if_rev_t* actualRev)
{
    // Both names lead to the same object, at revision 0. On a refusal actualRev is left untouched.
    if (minRev > 0 || !(named(ifName, "eslapi.SVEXI2") || named(ifName, "eslapi.CAInterface")))
        return nullptr;
    if (actualRev != nullptr)
        *actualRev = 0;
    return this;
}

eslapi::VEXIReturn_t CoreDouble::VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer)
{
    const char text[] = "refused by the double. ";
    // The terminator is left out of the count, so the caller must go by actualLength. A maxLength
    // of 5 yields "refus".
    const uint32_t n = std::min<uint32_t>(maxLength, sizeof(text) - 1);
    std::memcpy(buffer, text, n);
    *actualLength = n;
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t CoreDouble::VEXIRegGetMap(uint32_t, uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                               eslapi::VEXIRegInfo_t* regs)
{
    // Each start index is kept so that a test can see how the client paged through the map.
    mapStarts.push_back(startIndex);
    uint32_t n = 0;
    // Ends at the last register or at desiredNum, whichever comes first: start 32 with 16 wanted
    // returns 8. A start past the end returns 0 and still reports OK.
    for (uint32_t i = startIndex; i < registers.size() && n < desiredNum; ++i, ++n) {
        regs[n] = eslapi::VEXIRegInfo_t();
        eslapi::copyTextField(regs[n].name, registers[i].name.c_str());
        regs[n].regNumber = registers[i].id;
    }
    *actualNum = n;
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t CoreDouble::VEXIRegWrite(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                              uint8_t doSideEffects)
{
    ++registerWrites;
    // Sticky: one request with side effects keeps this set through later calls without them.
    sideEffectsAsked |= doSideEffects != 0;
    *actualCount = 0;
    // An unknown id ends the batch, but the registers before it stay written and actualCount tells
    // how many.
    for (uint32_t i = 0; i < count; ++i) {
        auto found = std::find_if(registers.begin(), registers.end(),
                                  [&](const Register& r) { return r.id == values[i].regNumber; });
        if (found == registers.end())
            return eslapi::VEXI_STATUS_IllegalArgument;
        uint64_t v = 0;
        // Byte 0 is the least significant, so the loop runs from byte 7 down: 34 12 followed by
        // zeros gives 0x1234.
        for (int b = 7; b >= 0; --b)
            v = (v << 8) | values[i].bytes[b];
        found->value = v;
        ++*actualCount;
    }
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t CoreDouble::VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                             uint8_t doSideEffects)
{
    ++registerReads;
    sideEffectsAsked |= doSideEffects != 0;
    *actualCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto found = std::find_if(registers.begin(), registers.end(),
                                  [&](const Register& r) { return r.id == values[i].regNumber; });
        if (found == registers.end())
            return eslapi::VEXI_STATUS_IllegalArgument;
        // The reverse of the packing in VEXIRegWrite, lowest byte first.
        for (int b = 0; b < 8; ++b)
            values[i].bytes[b] = uint8_t(found->value >> (8 * b));
        ++*actualCount;
    }
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t CoreDouble::VEXIMemGetSpaces(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                  eslapi::VEXIMemSpaceInfo_t* out)
{
    uint32_t n = 0;
    for (uint32_t i = startIndex; i < spaces.size() && n < desiredNum; ++i, ++n) {
        out[n] = eslapi::VEXIMemSpaceInfo_t();
        eslapi::copyTextField(out[n].name, spaces[i].c_str());
        // Positions 0, 1, 2 get ids 7, 8, 9, so a client that passes a position as the id shows up
        // in the recorded calls.
        out[n].memSpaceId = 7 + i; // never the position
        out[n].bitsPerMau = 8;
        out[n].nrMemBlocks = 1;
    }
    *actualNum = n;
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t CoreDouble::VEXIMemWrite(eslapi::VEXIAddrComplete_t where, uint32_t units, uint32_t unit,
                                              const uint8_t* data, uint32_t* moved, uint8_t doSideEffects)
{
    const MemoryCall call{true, where.location.spaceId, where.location.addr, units, unit};
    // Recorded before the checks, so a refused access is listed too. The space id is kept for the
    // test but does not select storage: all spaces share one memory.
    calls.push_back(call);
    sideEffectsAsked |= doSideEffects != 0;
    *moved = 0;
    // Widened before multiplying so that the product cannot wrap at 32 bits.
    const uint64_t length = uint64_t(units) * unit;
    // The test's own refuse hook, if set, decides first. The range check subtracts instead of
    // adding, so a huge address cannot wrap: 8 bytes starting 4 before the end fail because 8 > 4.
    if ((refuse && refuse(call)) || call.address < kBase || call.address - kBase > kSize ||
        length > kSize - (call.address - kBase))
        return eslapi::VEXI_STATUS_GeneralError;
    std::memcpy(memory.data() + (call.address - kBase), data, length);
    *moved = units;
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t CoreDouble::VEXIMemRead(eslapi::VEXIAddrComplete_t where, uint32_t units, uint32_t unit,
                                             uint8_t* data, uint32_t* moved, uint8_t doSideEffects)
{
    const MemoryCall call{false, where.location.spaceId, where.location.addr, units, unit};
    calls.push_back(call);
    sideEffectsAsked |= doSideEffects != 0;
    *moved = 0;
    const uint64_t length = uint64_t(units) * unit;
    // The same hook and limits as for writes; on a refusal the caller's buffer is untouched and
    // moved stays 0.
    if ((refuse && refuse(call)) || call.address < kBase || call.address - kBase > kSize ||
        length > kSize - (call.address - kBase))
        return eslapi::VEXI_STATUS_GeneralError;
    std::memcpy(data, memory.data() + (call.address - kBase), length);
    *moved = units;
    return eslapi::VEXI_STATUS_OK;
}

// The match is exact and case-sensitive, and an unknown name gives null.
CoreDouble::Register* CoreDouble::reg(const std::string& name)
{
    for (Register& r : registers) {
        if (r.name == name)
            return &r;
    }
    return nullptr;
}

// Goes straight to the storage, so test setup leaves no entry in calls.
void CoreDouble::put(uint64_t address, const void* data, size_t length)
{
    std::memcpy(memory.data() + (address - kBase), data, length);
}

void CoreDouble::putWords(uint64_t address, std::initializer_list<uint64_t> words, uint32_t width)
{
    for (uint64_t w : words) {
        // Stores the low width bytes of each word, lowest first. With width 4, 0x11223344 becomes
        // 44 33 22 11 and the next word starts 4 bytes on.
        for (uint32_t b = 0; b < width; ++b)
            memory.at(address - kBase + b) = uint8_t(w >> (8 * b));
        address += width;
    }
}

std::string CoreDouble::text(uint64_t address, size_t length) const
{
    // The length alone decides the end, so zero bytes are part of the result.
    return std::string(reinterpret_cast<const char*>(memory.data()) + (address - kBase), length);
}

std::vector<CoreDouble::MemoryCall> CoreDouble::memoryCalls(bool write) const
{
    std::vector<MemoryCall> result;
    for (const MemoryCall& c : calls) {
        if (c.write == write)
            result.push_back(c);
    }
    return result;
}

QTV::v1::TraceSource* FakeField::GetSource() const
{
    return source_;
}

FakeEventClass::FakeEventClass(FakeSource* source, uint32_t mask) : source_(source), mask_(mask)
{
    // Bit n of the mask selects the field with index n, and the chosen fields are packed. Mask 5
    // takes fields 0 and 2, so field 2 sits at position 1.
    for (const auto& field : source->fields_) {
        if (mask & (1u << field->GetIndex()))
            fields_.push_back(field.get());
    }
}

QTV::v1::TraceSource* FakeEventClass::GetSource() const
{
    return source_;
}

const QTV::v1::EventFieldType* FakeEventClass::GetField(uint32_t position) const
{
    return position < fields_.size() ? fields_[position] : nullptr;
}

int32_t FakeEventClass::GetValueIndex(const char* name) const
{
    // Lets a test make every lookup fail although the fields exist.
    if (source_->noValueIndex)
        return -1;
    for (size_t i = 0; i < fields_.size(); ++i) {
        // The result is the position among the selected fields, which is also the byte offset in
        // the record that emit builds.
        if (std::strcmp(fields_[i]->GetName(), name) == 0)
            return int32_t(i);
    }
    return -1;
}

uint32_t FakeEventClass::RegisterCallback(QTV::v1::EventCallback callback, void* userData)
{
    // Nonzero means refused, and nothing is stored. A callback registered twice is called twice.
    if (source_->refuseCallbacks)
        return 1;
    callbacks_.emplace_back(callback, userData);
    return 0;
}

void FakeEventClass::emit(const std::map<std::string, uint8_t>& values)
{
    // One byte per field, plus a spare so that a class without fields still hands out a real
    // buffer.
    std::vector<uint8_t> record(fields_.size() + 1, 0);
    for (size_t i = 0; i < fields_.size(); ++i) {
        auto found = values.find(fields_[i]->GetName());
        // A field the test gave no value reads as 0, and a value whose name is not in this class
        // is ignored.
        record[i] = found == values.end() ? 0 : found->second;
    }
    // Callbacks run here, in order of registration. The record is a local, so its pointer is good
    // only during the call.
    for (const auto& [callback, userData] : callbacks_)
        callback(userData, this, record.data());
}

FakeSource::FakeSource(std::string name, std::vector<std::string> fieldNames) : name_(std::move(name))
{
    // The index equals the position in the list, which the masks rely on. Event classes keep raw
    // pointers to these fields, so the source must outlive their use.
    for (size_t i = 0; i < fieldNames.size(); ++i)
        fields_.push_back(std::make_unique<FakeField>(this, uint32_t(i), fieldNames[i]));
}

const QTV::v1::EventFieldType* FakeSource::GetFieldByName(const char* name) const
{
    for (const auto& field : fields_) {
        if (std::strcmp(field->GetName(), name) == 0)
            return field.get();
    }
    return nullptr;
}

const QTV::v1::EventFieldType* FakeSource::GetField(uint32_t index) const
{
    return index < fields_.size() ? fields_[index].get() : nullptr;
}

QTV::v1::EventClass* FakeSource::CreateEventClass(uint32_t mask)
{
    if (noEventClass)
        return nullptr;
    // One event class per mask: asking again with the same mask returns the same object, with the
    // callbacks already on it.
    auto& entry = classes_[mask];
    if (!entry)
        entry = std::make_unique<FakeEventClass>(this, mask);
    return entry.get();
}

void FakeSource::emit(const std::map<std::string, uint8_t>& values)
{
    // Each event class builds its own record from the same values. With none created, the event
    // reaches nobody.
    for (auto& [mask, eventClass] : classes_)
        eventClass->emit(values);
}

eslapi::CAInterface* FakeComponent::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                    eslapi::if_rev_t* actualRev)
{
    // Revisions up to 2 are accepted. With noTraceInterface set, even the trace request falls
    // through to the core, or to null if there is none.
    if (named(ifName, IFNAME()) && minRev <= 2 && !noTraceInterface) {
        if (actualRev != nullptr)
            *actualRev = 2;
        return this;
    }
    return debug != nullptr ? debug->ObtainInterface(ifName, minRev, actualRev) : nullptr;
}

QTV::v1::TraceSource* FakeComponent::GetTraceSource(const char* name)
{
    return source(name);
}

QTV::v1::TraceSource* FakeComponent::GetTraceSourceAt(uint32_t index)
{
    return index < sources.size() ? sources[index].get() : nullptr;
}

FakeSource* FakeComponent::source(const std::string& name)
{
    // The first source with the name wins, and null means none has it.
    for (auto& s : sources) {
        if (name == s->GetName())
            return s.get();
    }
    return nullptr;
}

CoreComponent::CoreComponent(std::unique_ptr<CoreDouble> core_, std::vector<std::string> fields)
    : core(std::move(core_))
{
    component.sources.push_back(std::make_unique<FakeSource>("PERIODIC", std::vector<std::string>{}));
    component.sources.push_back(std::make_unique<FakeSource>("SEMIHOSTING_PRECALL", fields));
    // A borrowed pointer: this object keeps ownership of the core.
    component.debug = core.get();
}

void CoreComponent::semihost(uint64_t operation, uint64_t parameter, uint8_t width, uint8_t ns, uint8_t el2)
{
    // The core's kind picks the register names, while the width argument goes into the event
    // alone, so a test can make the two disagree.
    const bool wide = core->reg("X0") != nullptr;
    core->set(wide ? "X0" : "R0", operation);
    core->set(wide ? "X1" : "R1", parameter);
    core->set("semihostAction", 1);
    // The callbacks run inside this call and may read the core, so the registers have to be set
    // first. Values for fields the source was not given are dropped.
    component.source("SEMIHOSTING_PRECALL")->emit({{"REG_WIDTH", width}, {"NS", ns}, {"EL2", el2}});
}

eslapi::CAInterface* FakeSystemTrace::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                      eslapi::if_rev_t* actualRev)
{
    if (minRev > 0 || !named(ifName, IFNAME()))
        return nullptr;
    if (actualRev != nullptr)
        *actualRev = 0;
    return this;
}

uint32_t FakeSystemTrace::GetNumOfTraceComponents()
{
    // The four trace queries add to this count, while ObtainInterface does not, so a test can tell
    // whether the client looked at the components.
    ++calls;
    return uint32_t(components.size());
}

const char* FakeSystemTrace::GetComponentTracePath(uint32_t index)
{
    ++calls;
    return index < components.size() ? components[index].first.c_str() : nullptr;
}

QTV::v1::ComponentTraceInterface* FakeSystemTrace::GetComponentTrace(const char* path)
{
    ++calls;
    for (auto& [name, component] : components) {
        if (name == path)
            return component;
    }
    return nullptr;
}

QTV::v1::ComponentTraceInterface* FakeSystemTrace::GetComponentTraceAt(uint32_t index)
{
    ++calls;
    return index < components.size() ? components[index].second : nullptr;
}

SimulationDouble::SimulationDouble()
{
    // The trace registry is found by this name in the component registry, not by asking the
    // simulation for it directly.
    components.registerComponent("qtvRegistry", &trace);
}

eslapi::CAInterface* SimulationDouble::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                       eslapi::if_rev_t* actualRev)
{
    // The revision check is left to the registry. With noComponentRegistry set, the client gets
    // null, as it does for any other name.
    if (named(ifName, kl::ComponentRegistry::IFNAME()) && !noComponentRegistry)
        return components.ObtainInterface(ifName, minRev, actualRev);
    return nullptr;
}

} // namespace murrowtest
