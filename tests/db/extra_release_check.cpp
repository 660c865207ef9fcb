// Built with the program's scripts plus tests/fixtures/db/extra_release.sql, carried as the
// script of the release after theirs (see CMakeLists.txt).

#include <gtest/gtest.h>

#include "db/res_utils.h"
#include "support/required_release.h"

namespace ats::db {
namespace {

using test::kRequiredRelease;

TEST(ExtraRelease, OneScriptMoreRaisesTheRequiredReleaseByOne) {
    EXPECT_EQ(RequiredRelease(), kRequiredRelease + 1);
    EXPECT_EQ(
        LoadSqlScript(kRequiredRelease + 1, false),
        "/* A fifth script for the release-run test only. */\r\nSELECT 1 FROM RDB$DATABASE^\r\n");
    EXPECT_EQ(LoadSqlScript(kRequiredRelease + 2, true), "");
}

}  // namespace
}  // namespace ats::db
