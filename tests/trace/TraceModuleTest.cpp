#include "trace/EventClass.h"
#include "trace/EventSourceBase.h"
#include "trace/TraceBypassSettings.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(TraceModuleTest, AModuleWithItsOwnTraceLibrarySharesTheProcessWideClassIdsAndBypass)
{
    kl::EventSourceBase source("S", "");
    const uint16_t first = source.CreateEventClass(1)->GetId();

    void* module = dlopen(TRACE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using NewId = uint16_t (*)();
    using Settings = void* (*)();
    auto newId = reinterpret_cast<NewId>(dlsym(module, "trace_module_new_class_id"));
    auto settings = reinterpret_cast<Settings>(dlsym(module, "trace_module_bypass_settings"));
    ASSERT_NE(newId, nullptr);
    ASSERT_NE(settings, nullptr);

    // One counter for the process: a class made in either module takes the next id.
    EXPECT_EQ(newId(), first + 1);
    EXPECT_EQ(source.CreateEventClass(2)->GetId(), first + 2);
    EXPECT_EQ(newId(), first + 3);
    EXPECT_EQ(newId(), first + 4);
    EXPECT_EQ(source.CreateEventClass(3)->GetId(), first + 5);
    EXPECT_EQ(source.CreateEventClass(2)->GetId(), first + 2) << "an existing mask keeps its class";
    EXPECT_EQ(settings(), static_cast<void*>(&kl::TraceBypassSettings::instance()));
    dlclose(module);
}

} // namespace
