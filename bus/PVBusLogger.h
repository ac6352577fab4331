#pragma once

#include "bus/BusProtocol.h"
#include "bus/ChannelHandlerBase.h"
#include "bus/PVBusMapperControl.h"
#include "runtime/core/Component.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/KRComponentFactory.h"
#include "trace/ComponentTrace.h"
#include "trace/SizeAndPointer.h"
#include "trace/TraceSourceTemplate.h"

#include <cstdint>
#include <string>

namespace kl {
class Params;
class SimulationContext;
} // namespace kl

namespace kr {
class VEXITraceStub;
}

namespace pv {

class PVBusMapperCore;

// Sits on a bus path ("pvbus_s" upstream, "pvbus_m" downstream), leaves the traffic alone and publishes it as
// trace events: every read and write as it starts and as it completes, and, with "trace_snoops", the snoops
// that travel back upstream. An inner 1-to-64 mapper carries the traffic; while an access source is enabled
// the logger names itself intermediary of the routes it builds, so each access passes through its hooks.
class PVBusLogger : public kl::Component, public kl::ComponentTrace, public RemapTransactionIntermediary {
public:
    static constexpr uint32_t kMaxTracedBytes = 2048;
    static constexpr uint32_t kMaxSnoopBytes = 128;

    // RESPONSE values of the completion events.
    enum Response : uint8_t { kOkay = 0, kExOkay = 1, kSlvErr = 2, kDecErr = 3 };

    // The fields shared by the start and completion events of one access.
    struct AccessFields {
        uint64_t paddr = 0;
        uint8_t accessSize = 0;
        uint16_t beats = 0;
        uint32_t masterId = 0;
        uint32_t attributes = 0;
        uint8_t operation = 0;
        uint32_t userFlags = 0;
        kl::size_and_pointer<kMaxTracedBytes> data;
    };

    // The fields of a snoop, before and after it was answered.
    struct SnoopFields {
        uint64_t paddr = 0;
        uint32_t size = 0;
        bool nonSecure = false;
        uint8_t domain = 0;
        uint8_t operation = 0;
        uint8_t downstreamOperation = 0;
    };

    class trace_access_base_t : public trace_source_t<uint64_t, uint8_t, uint16_t, uint32_t, uint32_t, uint8_t, uint8_t,
                                                      uint32_t, uint32_t, kl::size_and_pointer<kMaxTracedBytes>> {
    public:
        void defineEvent() override;
        void fire(const AccessFields& fields, uint8_t response, uint32_t latency);
    };

    // A completion source; its activation changes make the logger decide again whether it traces.
    class trace_access_t : public trace_access_base_t {
    public:
        explicit trace_access_t(PVBusLogger* logger) : logger_(logger) {}
        void OnActivationChanged(bool active) override;

    private:
        PVBusLogger* logger_;
    };

    class trace_pre_access_base_t : public trace_source_t<uint64_t, uint8_t, uint16_t, uint32_t, uint32_t, uint8_t,
                                                          uint32_t, kl::size_and_pointer<kMaxTracedBytes>> {
    public:
        void defineEvent() override;
        void fire(const AccessFields& fields);
    };

    // A start source, tied to the logger like the completion sources.
    class trace_pre_access_t : public trace_pre_access_base_t {
    public:
        explicit trace_pre_access_t(PVBusLogger* logger) : logger_(logger) {}
        void OnActivationChanged(bool active) override;

    private:
        PVBusLogger* logger_;
    };

    class trace_snoop_request_t : public trace_source_t<uint64_t, uint32_t, bool, uint8_t, uint8_t, uint8_t> {
    public:
        void defineEvent() override;
        void fire(const SnoopFields& fields);
    };

    class trace_snoop_response_t : public trace_source_t<uint64_t, uint32_t, bool, uint8_t, uint8_t, uint8_t, bool,
                                                         bool, bool, bool, bool, kl::size_and_pointer<kMaxSnoopBytes>> {
    public:
        void defineEvent() override;
        void fire(const SnoopFields& fields, uint8_t responseFlags, kl::size_and_pointer<kMaxSnoopBytes> data);
    };

    PVBusLogger(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~PVBusLogger() override;

    Tx_Result* readHook(Tx_Result* result, uint64_t address, ReadTransaction* transaction,
                        RemapContextTransactionGenerator* generator) override;
    Tx_Result* writeHook(Tx_Result* result, uint64_t address, WriteTransaction* transaction,
                         RemapContextTransactionGenerator* generator) override;

    bool accessTracing() const { return accessTracing_; }
    bool traceSnoops() const { return traceSnoops_; }
    bool traceDebug() const { return traceDebug_; }
    PVBusMapperCore* mapper() const { return mapper_; }
    kr::VEXITraceStub* traceStub() const { return traceStub_; }

    // Published as "pvbus_m": connect it to the downstream side.
    Bus downstream;
    // Published as "pvbus_s": the upstream side connects here.
    Bus upstream;
    PVBusMapperControl control;

private:
    uint32_t remap(RemapRequest& request);
    void handleSnoopRequest(HQX::SnoopRequest* request, bool debug);
    // Traces while any access source is enabled; a change makes the mapper drop every route.
    void updateAccessTracing();

    PVBusMapperCore* mapper_ = nullptr;
    bool accessTracing_ = false;

public:
    trace_access_t WRITE_ACCESS;
    trace_access_t READ_ACCESS;
    trace_pre_access_t WRITE_ACCESS_START;
    trace_pre_access_t READ_ACCESS_START;
    trace_snoop_request_t SNOOP_REQUEST;
    trace_snoop_response_t SNOOP_RESPONSE;

private:
    kr::VEXITraceStub* traceStub_ = nullptr;
    bool traceSnoops_ = false;
    bool traceDebug_ = false;
};

class PVBusLoggerFactory : public kl::KRComponentFactory {
public:
    PVBusLoggerFactory();
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override;
};

// A new factory on every call, holding one reference.
PVBusLoggerFactory* PVBusLogger_GetFactory();

} // namespace pv
