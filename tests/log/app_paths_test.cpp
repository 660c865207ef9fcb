/*
 * Checks how the folder, module name and settings file are derived from an executable path,
 * whether the path is passed in or taken from the running process.
 */
#include "log/app_paths.h"

#include <gtest/gtest.h>

namespace ats {
namespace {

TEST(AppPaths, NamesFollowTheProgramFile) {
    struct Case {
        const char* executable;
        const char* folder;
        const char* module;
        const char* settings;
    };
    // Only a final extension is replaced: "prog.exe" gives "prog.ini" while the module name keeps
    // ".exe", and the dot in "/opt/ats.d" is left alone. The last row expects "/opt/ats/../bin"
    // folded to "/opt/bin".
    const Case cases[] = {
        {"/opt/ats/atspellar", "/opt/ats", "atspellar", "/opt/ats/atspellar.ini"},
        {"/opt/ats/ats-config", "/opt/ats", "ats-config", "/opt/ats/ats-config.ini"},
        {"/opt/ats/prog.exe", "/opt/ats", "prog.exe", "/opt/ats/prog.ini"},
        {"/opt/ats.d/renamed", "/opt/ats.d", "renamed", "/opt/ats.d/renamed.ini"},
        {"/opt/ats/../bin/atspellar", "/opt/bin", "atspellar", "/opt/bin/atspellar.ini"},
    };
    for (const Case& c : cases) {
        const AppPaths paths = AppPathsFor(c.executable);
        EXPECT_EQ(paths.folder, c.folder) << c.executable;
        EXPECT_EQ(paths.moduleFileName, c.module) << c.executable;
        EXPECT_EQ(paths.settingsFile, c.settings) << c.executable;
    }
}

TEST(AppPaths, RelativeProgramPathIsTakenAgainstTheCurrentFolder) {
    const AppPaths paths = AppPathsFor("atspellar");
    EXPECT_TRUE(paths.executable.is_absolute());
    EXPECT_EQ(paths.folder, std::filesystem::current_path());
}

TEST(AppPaths, CurrentProgramIsThisTestBinary) {
    const AppPaths paths = CurrentAppPaths();
    // Ties the test to the name of its own binary, so renaming the test program means changing
    // both names here.
    EXPECT_EQ(paths.moduleFileName, "log_tests");
    EXPECT_TRUE(std::filesystem::exists(paths.executable));
    EXPECT_EQ(paths.settingsFile, paths.folder / "log_tests.ini");
}

}  // namespace
}  // namespace ats
