/*
 * Checks what a logger offers before any bus traffic: its trace sources with their fields and enum
 * lists, its ports, its factory description and the snoop policy of its mapper. Each test builds a
 * logger from parameters and reads this back from the trace registry, from the sources or from the
 * factory. The parameter trace_snoops decides most of the differences: with it the snoop sources
 * are registered and the mapper handles snoops, without it they are absent and the mapper
 * forwards. Small helpers turn fields and enum elements into lists of strings, so that one
 * comparison covers names, values and order.
 */
#include "bus/PVBusLogger.h"

#include "bus/PVBusLoggerDescription.h"
#include "bus/PVBusMapper.h"
#include "debug/VEXITraceStub.h"
#include "runtime/core/Params.h"
#include "tests/bus/PVBusLoggerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using loggertest::BypassRecorder;
using loggertest::Events;
using pv::PVBusLogger;
using pv::Tx_Result;

kl::Params snoopParams(bool traceSnoops, bool traceDebug)
{
    kl::Params params;
    params.setText("trace_snoops", traceSnoops ? "true" : "false");
    params.setText("trace_debug", traceDebug ? "true" : "false");
    return params;
}

// The names come in index order. Consumers decode a record in that same order, so comparing the
// whole list also pins down the record layout.
std::vector<std::string> fieldNames(const kl::EventSourceBase& source)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < source.GetNumFields(); ++i)
        names.push_back(source.GetField(i)->GetName());
    return names;
}

// Gives each element as value and name, such as "12=PseudoWriteOnce". An unknown field yields an
// empty list, so the comparison fails instead of a null pointer being followed.
std::vector<std::string> enumNames(const kl::EventSourceBase& source, const char* field)
{
    const QTV::v1::EventFieldType* type = source.GetFieldByName(field);
    std::vector<std::string> names;
    if (type == nullptr)
        return names;
    for (uint32_t i = 0; i < type->GetNumEnumElements(); ++i)
        names.push_back(std::to_string(type->GetEnumElement(i)->value) + "=" + type->GetEnumElement(i)->name);
    return names;
}

TEST(PVBusLoggerShape, AccessSourcesAreRegisteredUnderTheirNamesWithTheirFields)
{
    // An empty parameter set leaves trace_snoops and trace_debug at their defaults, which are off.
    PVBusLogger logger("board:logger", nullptr, kl::Params());
    kl::ComponentTrace& trace = logger.traceStub()->trace();
    struct Expected {
        const char* name;
        kl::EventSourceBase* source;
        // Selects the expected field list and the expected length of the HQX enum.
        bool completion;
    };
    const Expected sources[] = {{"READ_ACCESS", &logger.READ_ACCESS, true},
                                {"WRITE_ACCESS", &logger.WRITE_ACCESS, true},
                                {"READ_ACCESS_START", &logger.READ_ACCESS_START, false},
                                {"WRITE_ACCESS_START", &logger.WRITE_ACCESS_START, false}};
    const std::vector<std::string> completionFields = {"PADDR", "ACCESS_SIZE", "NUMBER_OF_BEATS", "MASTER_ID", "ATTR",
                                                       "HQX",   "RESPONSE",    "USER_FLAGS",      "LATENCY",   "DATA"};
    // The start events lack RESPONSE and LATENCY, which are known only once an access has
    // finished; the other eight fields keep their order.
    const std::vector<std::string> startFields = {"PADDR", "ACCESS_SIZE", "NUMBER_OF_BEATS", "MASTER_ID",
                                                  "ATTR",  "HQX",         "USER_FLAGS",      "DATA"};
    for (const Expected& e : sources) {
        SCOPED_TRACE(e.name);
        // Compares addresses: the registry must hand out the logger's own member, so that a
        // consumer attached by name activates the source that the logger fires.
        EXPECT_EQ(trace.GetTraceSource(e.name), static_cast<QTV::v1::TraceSource*>(e.source));
        EXPECT_EQ(e.source->owner(), static_cast<kl::ComponentTrace*>(&logger));
        EXPECT_STREQ(e.source->GetDescription(), "Trace access at this point in the PVBus hierarchy");
        EXPECT_EQ(fieldNames(*e.source), e.completion ? completionFields : startFields);
        const QTV::v1::EventFieldType* data = e.source->GetFieldByName("DATA");
        // Stops the test here if the field is missing, because the next lines dereference it.
        ASSERT_NE(data, nullptr);
        // Size 0 marks a byte block of variable length. Its real length stands in each record, and
        // the maximum size tells how much room the record reserves for it.
        EXPECT_EQ(data->GetSize(), 0u);
        EXPECT_EQ(data->GetMaxSize(), 2048u);
        EXPECT_EQ(e.source->GetFieldByName("ATTR")->GetSize(), 4u);
        EXPECT_EQ(e.source->GetFieldByName("NUMBER_OF_BEATS")->GetSize(), 2u);
        // The start events leave out PseudoWriteOnce and NoOperation.
        const std::vector<std::string> operations = enumNames(*e.source, "HQX");
        // Two names fewer, but the values are not renumbered: the last element is still 23, so in
        // the start sources a value is not the same as a list position.
        EXPECT_EQ(operations.size(), e.completion ? 24u : 22u);
        const bool hasPseudo =
            std::find(operations.begin(), operations.end(), "12=PseudoWriteOnce") != operations.end();
        EXPECT_EQ(hasPseudo, e.completion);
        EXPECT_EQ(operations.back(), "23=DebugWrite");
    }
    EXPECT_EQ(enumNames(logger.READ_ACCESS, "RESPONSE"),
              (std::vector<std::string>{"0=OK", "1=EXOKAY", "2=SLVERR", "3=DECERR"}));
    // Compares only the first 48 characters, which is exactly the length of the expected
    // beginning.
    EXPECT_EQ(std::string(logger.READ_ACCESS.GetFieldByName("ATTR")->GetDescription()).substr(0, 48),
              "Transaction Attributes: [12] Instruction fetch [");
    // Without trace_snoops the snoop sources stay out of the registry.
    EXPECT_EQ(trace.GetTraceSource("SNOOP_REQUEST"), nullptr);
    EXPECT_EQ(trace.GetTraceSource("SNOOP_RESPONSE"), nullptr);
    // No consumer is attached to an access source, so the logger has nothing to trace.
    EXPECT_FALSE(logger.accessTracing());
}

TEST(PVBusLoggerShape, SnoopSourcesComeWithTraceSnoops)
{
    PVBusLogger logger("board:logger", nullptr, snoopParams(true, false));
    kl::ComponentTrace& trace = logger.traceStub()->trace();
    ASSERT_EQ(trace.GetTraceSource("SNOOP_REQUEST"), static_cast<QTV::v1::TraceSource*>(&logger.SNOOP_REQUEST));
    ASSERT_EQ(trace.GetTraceSource("SNOOP_RESPONSE"), static_cast<QTV::v1::TraceSource*>(&logger.SNOOP_RESPONSE));
    EXPECT_STREQ(logger.SNOOP_REQUEST.GetDescription(),
                 "Trace upstream snoop request at this point in the PVBus hierarchy");
    EXPECT_STREQ(logger.SNOOP_RESPONSE.GetDescription(),
                 "Trace downstream snoop response at this point in the PVBus hierarchy");
    // The response begins with the same six fields as the request, so the two events of one snoop
    // can be matched field by field.
    const std::vector<std::string> head = {"PADDR", "SIZE", "NS", "DOMAIN", "HQX_OPERATION", "FOR_HQX_OPERATION"};
    EXPECT_EQ(fieldNames(logger.SNOOP_REQUEST), head);
    std::vector<std::string> response = head;
    for (const char* name :
         {"CRRESP_DATA_TRANSFER", "CRRESP_ERROR", "CRRESP_PASS_DIRTY", "CRRESP_SHARED", "CRRESP_WAS_UNIQUE", "DATA"})
        response.push_back(name);
    EXPECT_EQ(fieldNames(logger.SNOOP_RESPONSE), response);
    EXPECT_EQ(logger.SNOOP_RESPONSE.GetFieldByName("DATA")->GetMaxSize(), 128u);
    EXPECT_EQ(logger.SNOOP_REQUEST.GetFieldByName("NS")->GetType(), 2u);
    EXPECT_EQ(enumNames(logger.SNOOP_REQUEST, "DOMAIN"),
              (std::vector<std::string>{"0=nsh", "1=ish", "2=osh", "3=sys"}));
    const std::vector<std::string> snoopOps = enumNames(logger.SNOOP_REQUEST, "HQX_OPERATION");
    // Must hold before the element at index 10 is read.
    ASSERT_EQ(snoopOps.size(), 14u);
    EXPECT_EQ(snoopOps.front(), "1=ReadOnce");
    // Index 10 carries the value 13: the snoop list leaves gaps, so value and position differ here
    // too.
    EXPECT_EQ(snoopOps[10], "13=WriteUnique");
    EXPECT_EQ(snoopOps.back(), "20=SynchronisationBarrier");
    // The operation for which a snoop is made is listed with 22 names, against 14 for the snoop's
    // own operation.
    EXPECT_EQ(enumNames(logger.SNOOP_RESPONSE, "FOR_HQX_OPERATION").size(), 22u);
}

TEST(PVBusLoggerShape, FactoryDescribesTheLoggerAndBuildsItWithItsMapper)
{
    kl::ComponentFactory* factory = pv::PVBusLogger_GetFactory();
    ASSERT_EQ(factory->getTargetInfoCount(), 1u);
    const kl::ComponentInfoRecord* info = factory->getTargetInfo(0);
    ASSERT_NE(info, nullptr);
    // The same object, not an equal one: the factory refers to the shared description of the
    // logger.
    EXPECT_EQ(info->targetInfo, &pv::busLoggerDescription().targetInfo());
    EXPECT_STREQ(info->targetInfo->targetName, "PVBusLogger");
    // Guards the two array accesses that follow.
    ASSERT_EQ(info->parameterCount, 2u);
    EXPECT_STREQ(info->parameterInfos[0].name, "trace_snoops");
    EXPECT_STREQ(info->parameterInfos[1].name, "trace_debug");

    // The caller owns the new component. The factory is released straight after, while the logger
    // stays in use, so the logger must not need its factory any more.
    std::unique_ptr<kl::ComponentBase> made(factory->instantiate("board:cpu_logger", nullptr, snoopParams(true, true)));
    factory->release();
    // Goes down in two steps, from the base that the factory returns to the component and from
    // there to the logger.
    auto* logger = static_cast<PVBusLogger*>(static_cast<kl::Component*>(made.get()));
    EXPECT_TRUE(logger->traceSnoops());
    EXPECT_TRUE(logger->traceDebug());
    // The names seen from outside lead to the logger's own port members: pvbus_s to the upstream
    // side, pvbus_m to the downstream side.
    EXPECT_EQ(logger->findPort("pvbus_s"), &logger->upstream);
    EXPECT_EQ(logger->findPort("pvbus_m"), &logger->downstream);
    ASSERT_NE(logger->mapper(), nullptr);
    EXPECT_EQ(logger->mapper()->kl::Component::getName(), "mapper");
    // The colon in the instance name becomes a dot in the hierarchical name: "board:cpu_logger"
    // turns into "board.cpu_logger", followed by the mapper's own name.
    EXPECT_EQ(logger->mapper()->getHierarchicalName(), "board.cpu_logger.mapper");
    EXPECT_EQ(logger->mapper()->downstreamCount(), 64u);
    // The mapper has to hand snoops over instead of passing them straight on, otherwise the logger
    // could not trace them.
    EXPECT_EQ(logger->mapper()->snoopPolicy, pv::PVBusMapperCore::kHandle);
    // The logger's debug identity answers under its own name with its parameters.
    EXPECT_EQ(logger->traceStub()->owner(), logger);
}

TEST(PVBusLoggerShape, WithoutTraceSnoopsTheMapperForwardsSnoops)
{
    PVBusLogger quiet("board:logger", nullptr, kl::Params());
    EXPECT_FALSE(quiet.traceSnoops());
    EXPECT_FALSE(quiet.traceDebug());
    EXPECT_EQ(quiet.mapper()->snoopPolicy, pv::PVBusMapperCore::kForward);
}

} // namespace
