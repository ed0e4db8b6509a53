// A game's script drives windows, panels and languages through `brio script`,
// with host input at screen positions (tests/app/fixtures/windows.lua).
#include <gtest/gtest.h>

#include <string>

#include "support/Command.h"
#include "support/TempDir.h"

namespace {

TEST(WindowsScript, AScriptOpensDrivesAndClosesAWindow) {
    brio::test::TempDir dir;
    const std::string fixtures = brio::test::SourceDir() + "/tests/app/fixtures";
    auto r = brio::test::RunBrio("script " + fixtures + "/windows.lua --package " + fixtures +
                                 "/windows --data " + dir.Str() + "/data");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("windows: 10 checks passed, 0 failed"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("error:"), std::string::npos) << r.out;
}

}  // namespace
