// Where the programs find the engine's configuration that lets several of
// them share one database file, and which places they refuse: the engine
// reads its configuration and loads its character sets from that folder, so
// a folder another user could have prepared is never taken.

#include "db/engine_folder.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace ats {
namespace {

namespace fs = std::filesystem;
using Refusal = db::EngineFolderChoice::Refusal;
using Source = db::EngineFolderChoice::Source;

TEST(EngineFolderCandidates, TheTreeBesideTheProgramThenThePackage) {
    // Two levels up from the program file is /work/build, where lib/atspellar/firebird is tried
    // first. The folder firebird right beside the program follows, and the package's folder comes
    // last.
    EXPECT_EQ(db::EngineFolderCandidates("/work/build/bin/ats-config"),
              (std::vector<fs::path>{"/work/build/lib/atspellar/firebird",
                                     "/work/build/bin/firebird", "/usr/lib/atspellar/firebird"}));
    // Installed, its tree is the package's: looked at once.
    EXPECT_EQ(db::EngineFolderCandidates("/usr/bin/atspellar"),
              (std::vector<fs::path>{"/usr/lib/atspellar/firebird", "/usr/bin/firebird"}));
    // The program's folder need not be called bin: the parent of /opt/ats is /opt, and the tree is
    // expected under that.
    EXPECT_EQ(db::EngineFolderCandidates("/opt/ats/ats-config").front(),
              fs::path("/opt/lib/atspellar/firebird"));
}

// An engine folder as the build makes it, here with the configuration alone.
fs::path MakeFolder(const fs::path& folder) {
    // Making intl also makes the folder itself and its parents. The choice looks at intl as well,
    // which is why a case below changes the mode of that subfolder alone.
    fs::create_directories(folder / "intl");
    test::writeFileBytes(folder / "firebird.conf", "ServerMode = SuperClassic\n");
    return folder;
}

// gtest builds a new fixture object for each test, so folders and modes changed in one test do not
// reach another.
class EngineFolderChoices : public ::testing::Test {
protected:
    test::TempDir dir_;
};

TEST_F(EngineFolderChoices, TheFirstPlaceThatIsOursAndComplete) {
    // Not created on purpose: a path that does not exist has to be passed over as Missing.
    const fs::path tree = dir_ / "lib";
    const fs::path beside = MakeFolder(dir_ / "bin/firebird");
    // The null second argument stands for FIREBIRD not being set.
    auto choice = db::ChooseEngineFolder({tree, beside}, nullptr);
    EXPECT_EQ(choice.source, Source::Program);
    EXPECT_EQ(choice.folder, beside);
    // ASSERT rather than EXPECT, because the next lines index passedOver[0].
    ASSERT_EQ(choice.passedOver.size(), 1u);
    EXPECT_EQ(choice.passedOver[0].folder, tree);
    EXPECT_EQ(choice.passedOver[0].refusal, Refusal::Missing);
    EXPECT_EQ(db::EngineFolderLine(choice), "engine: " + beside.string());
    EXPECT_FALSE(db::MissingEngineFolderSentence(choice));

    // An administrator's FIREBIRD stays, whatever the program carries; an
    // empty one counts as unset.
    choice = db::ChooseEngineFolder({beside}, "/srv/engine");
    // The test does not create /srv/engine, yet it is chosen: a folder named by FIREBIRD is taken
    // as given, even with a sound candidate at hand.
    EXPECT_EQ(choice.source, Source::Environment);
    EXPECT_EQ(choice.folder, fs::path("/srv/engine"));
    EXPECT_EQ(db::EngineFolderLine(choice), "engine: /srv/engine (FIREBIRD)");
    EXPECT_EQ(db::ChooseEngineFolder({beside}, "").folder, beside);
}

// Each place below is complete but for one thing; none may be taken, and
// the one after it, sound, is.
TEST_F(EngineFolderChoices, PlacesOthersCouldHavePreparedArePassedOver) {
    // `make` builds one bad place under the folder it is given and returns the path to offer as a
    // candidate. `needsRoot` marks the cases that change an owner or a group by chown.
    const struct {
        const char* name;
        std::function<fs::path(const fs::path&)> make;
        Refusal refusal;
        bool needsRoot;
    } cases[] = {
        {"no configuration",
         [](const fs::path& d) {
             // The folder exists but is empty, and gets the same refusal as a folder that does not
             // exist.
             fs::create_directories(d / "firebird");
             return d / "firebird";
         },
         Refusal::Missing, false},
        {"configuration a link",
         [](const fs::path& d) {
             // The file behind the link is a good one. A configuration that is a link still counts
             // as no configuration, so the refusal is Missing and not OpenToOthers.
             const fs::path real = MakeFolder(d / "real");
             fs::create_directories(d / "firebird");
             fs::create_symlink(real / "firebird.conf", d / "firebird/firebird.conf");
             return d / "firebird";
         },
         Refusal::Missing, false},
        {"folder writable by a group of several",
         [](const fs::path& d) {
             // An owner of -1 leaves the owner as it is, so the group alone changes. Mode 0775
             // then gives that group the right to write.
             const fs::path f = MakeFolder(d / "firebird");
             if (::chown(f.c_str(), static_cast<uid_t>(-1), 65534) != 0) ADD_FAILURE() << "chown";
             ::chmod(f.c_str(), 0775);
             return f;
         },
         Refusal::OpenToOthers, true},
        {"configuration writable by others",
         [](const fs::path& d) {
             // The folder keeps its mode and the file alone is opened to others, so a check of the
             // folder's mode would not be enough.
             const fs::path f = MakeFolder(d / "firebird");
             ::chmod((f / "firebird.conf").c_str(), 0666);
             return f;
         },
         Refusal::OpenToOthers, false},
        {"character sets writable by others",
         [](const fs::path& d) {
             // Folder and configuration stay as made. The refusal has to come from looking at
             // intl, since the engine loads a library from there.
             const fs::path f = MakeFolder(d / "firebird");
             ::chmod((f / "intl").c_str(), 0777);
             return f;
         },
         Refusal::OpenToOthers, false},
        {"a folder above open to all",
         [](const fs::path& d) {
             // Mode 0777 without the sticky bit lets any user rename lib away and put another in
             // its place, however strict the modes further down are.
             fs::create_directories(d / "open");
             ::chmod((d / "open").c_str(), 0777);
             return MakeFolder(d / "open/lib/atspellar/firebird");
         },
         Refusal::OpenToOthers, false},
        {"reached through a link in a folder open to all",
         [](const fs::path& d) {
             // The target of the link is sound, but the link itself can be replaced by anyone who
             // may write to its folder. The path as named has to be checked, not just the folder
             // it resolves to.
             const fs::path real = MakeFolder(d / "real");
             fs::create_directories(d / "open");
             ::chmod((d / "open").c_str(), 0777);
             fs::create_directory_symlink(real, d / "open/firebird");
             return d / "open/firebird";
         },
         Refusal::OpenToOthers, false},
        {"a folder above another user's",
         [](const fs::path& d) {
             // The inner folder keeps its owner and its parent alone goes to user 65534, who as
             // owner of the parent could swap the inner folder for another.
             fs::create_directories(d / "theirs");
             const fs::path f = MakeFolder(d / "theirs/firebird");
             if (::chown((d / "theirs").c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
             return f;
         },
         Refusal::OpenToOthers, true},
    };
    for (const auto& c : cases) {
        // Without root these rows are left out and the rest of the table still runs.
        if (c.needsRoot && ::geteuid() != 0) continue;
        // A folder per case keeps the modes opened by one case away from the next, and from the
        // sound folder beside it.
        const fs::path place = dir_ / c.name;
        fs::create_directories(place);
        const fs::path refused = c.make(place);
        const fs::path sound = MakeFolder(place / "sound");
        const auto choice = db::ChooseEngineFolder({refused, sound}, nullptr);
        EXPECT_EQ(choice.folder, sound) << c.name;
        ASSERT_EQ(choice.passedOver.size(), 1u) << c.name;
        EXPECT_EQ(choice.passedOver[0].refusal, c.refusal) << c.name;
    }
}

// A shared folder such as /tmp (open to all, but sticky) holds a folder of
// the user's as safely as any, and so does a folder that only the user's own
// group may write (what a user with a private group makes).
TEST_F(EngineFolderChoices, AStickyFolderAboveOrTheUsersOwnGroupIsNoObstacle) {
    // With mode 01777 anyone may add entries, but the sticky bit keeps other ordinary users from
    // renaming or removing an entry they do not own.
    fs::create_directories(dir_ / "shared");
    ::chmod((dir_ / "shared").c_str(), 01777);
    const fs::path mine = MakeFolder(dir_ / "shared/mine/firebird");
    EXPECT_EQ(db::ChooseEngineFolder({mine}, nullptr).folder, mine);

    // getpwuid gives null for a user id without an account entry; `own` then stays null too, and
    // the test is skipped.
    const passwd* user = ::getpwuid(::geteuid());
    const group* own = user != nullptr ? ::getgrgid(user->pw_gid) : nullptr;
    // A private group carries the user's name and lists no members: gr_mem ends with a null
    // pointer, so a null first entry means an empty list. Testing `own` first also guards `user`,
    // because `own` is set only when `user` is.
    if (own == nullptr || std::string(own->gr_name) != user->pw_name || own->gr_mem[0] != nullptr)
        GTEST_SKIP() << "the user has no private group here";
    // The group is set explicitly, as a new folder does not have to get the user's primary group.
    // Both the folder and its parent are then made group-writable, so the allowance is tested on
    // each level.
    const fs::path grouped = MakeFolder(dir_ / "grouped/firebird");
    if (::chown(grouped.c_str(), static_cast<uid_t>(-1), user->pw_gid) != 0) FAIL() << "chown";
    ::chmod(grouped.c_str(), 0775);
    ::chmod((dir_ / "grouped").c_str(), 0775);
    EXPECT_EQ(db::ChooseEngineFolder({grouped}, nullptr).folder, grouped);
}

TEST_F(EngineFolderChoices, NothingUsableIsSaidWhereItWasLookedFor) {
    // One place for each reason, so that the line below has to show both, in the order of the
    // candidates.
    const fs::path missing = dir_ / "lib/atspellar/firebird";
    const fs::path open = MakeFolder(dir_ / "bin/firebird");
    ::chmod(open.c_str(), 0777);
    const auto choice = db::ChooseEngineFolder({missing, open}, nullptr);
    EXPECT_EQ(choice.source, Source::None);
    EXPECT_TRUE(choice.folder.empty());
    EXPECT_EQ(db::EngineFolderLine(choice),
              "engine: none: the system's configuration is read, and a database opened by its "
              "path is taken for this program alone (" +
                  missing.string() + ": no firebird.conf; " + open.string() +
                  ": open to other users)");
    // Unlike the line above, the sentence joins the places with a comma and gives no reasons
    // between them.
    const auto sentence = db::MissingEngineFolderSentence(choice);
    ASSERT_TRUE(sentence);
    EXPECT_NE(sentence->find(missing.string() + ", " + open.string()), std::string::npos)
        << *sentence;
    // The search is case-sensitive, so the lower-case firebird in the paths cannot satisfy it; the
    // variable itself has to be named.
    EXPECT_NE(sentence->find("FIREBIRD"), std::string::npos) << *sentence;
}

}  // namespace
}  // namespace ats
