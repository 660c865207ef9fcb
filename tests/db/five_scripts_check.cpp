// Built with the four scripts plus tests/fixtures/db/SQL4.sql as resources (see CMakeLists.txt).

#include <gtest/gtest.h>

#include "db/res_utils.h"

namespace ats::db {
namespace {

TEST(FiveScripts, AFifthScriptRaisesTheRequiredReleaseToFour) {
    EXPECT_EQ(RequiredRelease(), 4);
    EXPECT_EQ(
        LoadSqlScript(4, false),
        "/* A fifth script for the release-run test only. */\r\nSELECT 1 FROM RDB$DATABASE^\r\n");
    EXPECT_EQ(LoadSqlScript(5, true), "");
}

}  // namespace
}  // namespace ats::db
