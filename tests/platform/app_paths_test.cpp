/*
 * Checks how a program path and a set of PlacementFacts turn into the program's folder, module
 * name, settings file and log folder. The table tests hand made-up facts to the two-argument
 * AppPathsFor, so each row picks its own circumstances. The later tests take facts from the
 * running process instead, through CurrentPlacementFacts, the one-argument AppPathsFor and
 * CurrentAppPaths, and replace HOME and the XDG variables with ScopedEnv where the result depends
 * on them.
 */
#include "platform/app_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

// A build folder or a copied folder: writable, not a system folder.
const PlacementFacts kBeside{false, true, "/home/op", "", ""};

using test::ScopedEnv;

// Every row uses kBeside, so only the path decides the result. The settings name replaces the last
// extension while the module name keeps it: prog.exe gives module prog.exe but prog.ini. The dot
// in the folder ats.d must not be taken for an extension, and /opt/ats/../bin is folded to
// /opt/bin before the names are derived.
TEST(AppPaths, NamesFollowTheProgramFile) {
    struct Case {
        const char* executable;
        const char* folder;
        const char* module;
        const char* settings;
    };
    const Case cases[] = {
        {"/opt/ats/atspellar", "/opt/ats", "atspellar", "/opt/ats/atspellar.ini"},
        {"/opt/ats/ats-config", "/opt/ats", "ats-config", "/opt/ats/ats-config.ini"},
        {"/opt/ats/prog.exe", "/opt/ats", "prog.exe", "/opt/ats/prog.ini"},
        {"/opt/ats.d/renamed", "/opt/ats.d", "renamed", "/opt/ats.d/renamed.ini"},
        {"/opt/ats/../bin/atspellar", "/opt/bin", "atspellar", "/opt/bin/atspellar.ini"},
    };
    for (const Case& c : cases) {
        const AppPaths paths = AppPathsFor(c.executable, kBeside);
        EXPECT_EQ(paths.folder, c.folder) << c.executable;
        EXPECT_EQ(paths.moduleFileName, c.module) << c.executable;
        EXPECT_EQ(paths.settingsFile, c.settings) << c.executable;
        EXPECT_EQ(paths.logFolder, std::filesystem::path(c.folder) / "Logs") << c.executable;
        EXPECT_EQ(paths.layout, FilesLayout::BesideExecutable) << c.executable;
    }
}

// Files stay beside the program when its folder is writable and not a system folder. Otherwise
// they move to the user's folders, but only if both a config and a state location can be formed.
// In the last row /cfg gives a config location, yet with no home and no state variable there is
// none for the logs, so the settings stay beside the program too and the two are not split.
TEST(AppPaths, InstalledProgramKeepsItsFilesInTheUsersFolders) {
    struct Case {
        const char* name;
        // The values in a row stand in this order: system folder, folder writable, home, config
        // home, state home.
        PlacementFacts facts;
        const char* executable;
        FilesLayout layout;
        // The subfolder is atspellar for both programs, while the file name follows the program:
        // ats-config gets .config/atspellar/ats-config.ini.
        const char* settings;
        const char* logs;
    };
    const Case cases[] = {
        {"copied folder",
         {false, true, "/home/op", "", ""},
         "/srv/ats/atspellar",
         FilesLayout::BesideExecutable,
         "/srv/ats/atspellar.ini",
         "/srv/ats/Logs"},
        // root may write into /usr/bin, but a user's files do not belong there.
        {"system folder, writable",
         {true, true, "/root", "", ""},
         "/usr/bin/atspellar",
         FilesLayout::UserFolders,
         "/root/.config/atspellar/atspellar.ini",
         "/root/.local/state/atspellar/Logs"},
        {"folder not writable",
         {false, false, "/home/op", "", ""},
         "/opt/ats/bin/ats-config",
         FilesLayout::UserFolders,
         "/home/op/.config/atspellar/ats-config.ini",
         "/home/op/.local/state/atspellar/Logs"},
        {"XDG variables",
         {true, false, "/home/op", "/cfg", "/st"},
         "/usr/bin/atspellar",
         FilesLayout::UserFolders,
         "/cfg/atspellar/atspellar.ini",
         "/st/atspellar/Logs"},
        {"relative XDG variables are ignored",
         {true, false, "/home/op", "cfg", "st"},
         "/usr/bin/atspellar",
         FilesLayout::UserFolders,
         "/home/op/.config/atspellar/atspellar.ini",
         "/home/op/.local/state/atspellar/Logs"},
        {"XDG variables without a home",
         {true, false, "", "/cfg", "/st"},
         "/usr/bin/ats-config",
         FilesLayout::UserFolders,
         "/cfg/atspellar/ats-config.ini",
         "/st/atspellar/Logs"},
        {"no home at all stays beside",
         {true, false, "", "", ""},
         "/usr/bin/atspellar",
         FilesLayout::BesideExecutable,
         "/usr/bin/atspellar.ini",
         "/usr/bin/Logs"},
        {"half a home stays beside",
         {true, false, "", "/cfg", ""},
         "/usr/bin/atspellar",
         FilesLayout::BesideExecutable,
         "/usr/bin/atspellar.ini",
         "/usr/bin/Logs"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, which the loop would otherwise leave open.
        SCOPED_TRACE(c.name);
        const AppPaths paths = AppPathsFor(c.executable, c.facts);
        EXPECT_EQ(paths.layout, c.layout);
        EXPECT_EQ(paths.settingsFile, c.settings);
        EXPECT_EQ(paths.logFolder, c.logs);
        // The program file and its names do not move with its files.
        EXPECT_EQ(paths.executable, c.executable);
        EXPECT_EQ(paths.moduleFileName, std::filesystem::path(c.executable).filename());
    }
}

// The folder is compared as a whole after normalising: a trailing slash or /usr/../usr/bin still
// counts as /usr/bin, but neither the parent /usr nor a path below /usr/bin does.
TEST(AppPaths, SystemProgramFolders) {
    const struct {
        const char* folder;
        bool system;
    } cases[] = {
        {"/usr/bin", true},  {"/usr/bin/", true},           {"/usr/local/bin", true},
        {"/bin", true},      {"/usr/../usr/bin", true},     {"/usr", false},
        {"/opt/ats", false}, {"/usr/bin/atspellar", false}, {"/tmp", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSystemProgramFolder(c.folder), c.system) << c.folder;
    EXPECT_FALSE(IsSystemProgramFolder(CurrentAppPaths().folder));
}

TEST(AppPaths, FactsComeFromThisProcess) {
    test::TempDir dir;
    ScopedEnv home("HOME", "/home/somebody");
    ScopedEnv config("XDG_CONFIG_HOME", "/somewhere/config");
    // With no value set, the fact must come back as an empty string and not as a default built
    // from HOME; choosing the fallback is left to AppPathsFor.
    ScopedEnv state("XDG_STATE_HOME", nullptr);
    const PlacementFacts facts = CurrentPlacementFacts(dir.path());
    EXPECT_TRUE(facts.folderWritable);
    EXPECT_FALSE(facts.systemFolder);
    EXPECT_EQ(facts.home, "/home/somebody");
    EXPECT_EQ(facts.configHome, "/somewhere/config");
    EXPECT_EQ(facts.stateHome, "");
    // Even root cannot create files in a folder that is not there.
    EXPECT_FALSE(CurrentPlacementFacts(dir / "missing").folderWritable);
}

// HOME points into the temporary folder, so the folder created here never lands in the real home.
// Both XDG variables are cleared because a value from the caller's environment would win over HOME
// and send the files elsewhere.
TEST(AppPaths, UsersSettingsFolderIsCreatedOnFirstUse) {
    test::TempDir dir;
    ScopedEnv home("HOME", dir.path().c_str());
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv state("XDG_STATE_HOME", nullptr);
    // A program in a folder that does not exist cannot keep its files there.
    const AppPaths paths = AppPathsFor(dir / "gone" / "atspellar");
    EXPECT_EQ(paths.layout, FilesLayout::UserFolders);
    EXPECT_EQ(paths.settingsFile, dir / ".config/atspellar/atspellar.ini");
    // Nothing but AppPathsFor has run, so the call itself has the side effect of creating the
    // settings folder.
    EXPECT_TRUE(std::filesystem::is_directory(dir / ".config/atspellar"));
    // The log makes its own folders when it first writes.
    EXPECT_FALSE(std::filesystem::exists(dir / ".local"));
}

TEST(AppPaths, RelativeProgramPathIsTakenAgainstTheCurrentFolder) {
    const AppPaths paths = AppPathsFor("atspellar");
    EXPECT_TRUE(paths.executable.is_absolute());
    EXPECT_EQ(paths.folder, std::filesystem::current_path());
}

// The names come from the running executable, so renaming the test target breaks this test, as
// does running it from a folder that is read-only or a system folder.
TEST(AppPaths, CurrentProgramIsThisTestBinary) {
    const AppPaths paths = CurrentAppPaths();
    EXPECT_EQ(paths.moduleFileName, "platform_tests");
    EXPECT_TRUE(std::filesystem::exists(paths.executable));
    // The build folder is writable: the files stay beside the program.
    EXPECT_EQ(paths.layout, FilesLayout::BesideExecutable);
    EXPECT_EQ(paths.settingsFile, paths.folder / "platform_tests.ini");
    EXPECT_EQ(paths.logFolder, paths.folder / "Logs");
}

TEST(AppPaths, VersionIsThreeNumbers) {
    const std::string version(ProgramVersion());
    int major = -1, minor = -1, patch = -1;
    char rest = 0;
    // The trailing %c catches anything after the third number: 1.2.3 fills three fields and
    // returns 3, 1.2.3-rc also fills rest and returns 4, and 1.2 returns 2.
    EXPECT_EQ(std::sscanf(version.c_str(), "%d.%d.%d%c", &major, &minor, &patch, &rest), 3)
        << version;
}

}  // namespace
}  // namespace ats
