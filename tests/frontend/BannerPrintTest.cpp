// The engine prints one banner, at the first registration, as the environment selects.
#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"
#include "frontend/VersionBanner.h"
#include "tests/Framework/Runtime/EngineFixtures.h"
#include "tests/support/ChildProcess.h"

#include <cstdlib>
#include <iostream>

namespace {

using namespace enginetest;

TEST(BannerPrint, OnlyTheFirstRegistrationPrintsTheSelectedBanner)
{
    struct Case {
        std::vector<const char*> variables; // each set to "1" before the registrations
        std::string out;
    };
    const std::string product = "\n" + frontend::formatProductBanner() + "\n";
    const std::string validation =
        frontend::formatVersionBanner("ZPN Target Model", frontend::releaseVersion(), true, "default") + "\n";
    const Case cases[] = {
        {{}, product},
        {{"QZ_SCX_PRINT_VALIDATION_PLATFORM_BANNER"}, validation},
        {{"QZ_SCX_DISABLE_BANNER"}, ""},
        {{"QZ_SCX_DISABLE_BANNER", "QZ_SCX_PRINT_VALIDATION_PLATFORM_BANNER"}, ""},
    };
    for (const Case& c : cases) {
        testsupport::ChildResult child = testsupport::runInChild([&] {
            for (const char* variable : c.variables)
                setenv(variable, "1", 1);
            makeEngine();
            scx::ExportedVirtualSubsystem first("board", stubFactory());
            std::cout << "|" << std::flush;
            scx::ExportedVirtualSubsystem second("other", stubFactory());
            std::cout << "|" << std::flush;
        });
        ASSERT_TRUE(child.exited);
        EXPECT_EQ(child.out.substr(0, child.out.find("||")), c.out) << c.variables.size();
        EXPECT_NE(child.out.find("||"), std::string::npos) << "the second registration printed: " << child.out;
    }
}

TEST(BannerPrint, AnEmptyVariableStillSwitchesTheBannerOff)
{
    testsupport::ChildResult child = testsupport::runInChild([] {
        setenv("QZ_SCX_DISABLE_BANNER", "", 1);
        makeEngine();
        scx::ExportedVirtualSubsystem board("board", stubFactory());
        std::cout << "|" << std::flush;
    });
    EXPECT_EQ(child.out.substr(0, child.out.find('|')), "");
}

TEST(BannerPrint, TheValidationBannerEndsWithThreeNewlinesAfterTheRightsLine)
{
    testsupport::ChildResult child = testsupport::runInChild([] {
        setenv("QZ_SCX_PRINT_VALIDATION_PLATFORM_BANNER", "1", 1);
        makeEngine();
        scx::ExportedVirtualSubsystem board("board", stubFactory());
        std::cout << "|" << std::flush;
    });
    const std::string out = child.out.substr(0, child.out.find('|'));
    const std::string tail = std::string("\n") + frontend::rightsLine() + "\n\n\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    EXPECT_EQ(out.rfind("Tessaline\n\nZPN Target Model ", 0), 0u) << out;
}

} // namespace
