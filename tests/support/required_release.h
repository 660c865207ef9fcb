#pragma once

namespace ats::test {

/// The schema release the program requires: the number of the last script in
/// src/db/sql, as the build counts them. Tests that mean "a database the
/// program takes as it is" use this, so a new release script changes no test.
inline constexpr int kRequiredRelease = ATS_TEST_REQUIRED_RELEASE;

}  // namespace ats::test
