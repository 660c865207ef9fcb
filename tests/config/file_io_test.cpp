#include "config/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <thread>

#include "support/temp_dir.h"

namespace ats {
namespace {

namespace fs = std::filesystem;
using test::readFileBytes;
using test::TempDir;
using test::writeFileBytes;

constexpr uid_t kNobody = 65534;

struct stat statOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

// Runs `body` in a child that has given up root; its exit code (0 when the
// body returned true). Skips the calling test when not run as root.
int asNobody(const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
        bool ok = false;
        try {
            ok = body();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t entriesIn(const fs::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

// The private folder of the backups, in a folder of its own, for the time
// of one test.
class PrivateBackups {
public:
    PrivateBackups() { SetPrivateBackupFolder(folder()); }
    ~PrivateBackups() { SetPrivateBackupFolder({}); }
    PrivateBackups(const PrivateBackups&) = delete;
    PrivateBackups& operator=(const PrivateBackups&) = delete;
    fs::path folder() const { return state_ / "atspellar" / "SaveBackups"; }

private:
    TempDir state_;
};

// Saves single.def and linked.def of `dir` (the one way of saving and the
// other) with files limited to `limit` bytes; how many failed, each with
// EFBIG as it must.
template <class Bytes>
int savesFailingOverSizeLimit(const TempDir& dir, rlim_t limit, const Bytes& bytes) {
    rlimit saved{};
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = limit;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    int errors = 0;
    for (const char* name : {"single.def", "linked.def"}) {
        try {
            SaveFile(dir / name, bytes);
        } catch (const FileError& e) {
            ++errors;
            EXPECT_EQ(e.error(), EFBIG) << e.what();
        }
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    return errors;
}

TEST(SaveFile, KeepsTheFilesIdentityOwnerAndMode) {
    TempDir dir;
    // Hard links: both names see the new text, the link stays.
    writeFileBytes(dir / "a.def", "old");
    ASSERT_EQ(::link((dir / "a.def").c_str(), (dir / "b.def").c_str()), 0);
    SaveFile(dir / "a.def", "new text");
    EXPECT_EQ(readFileBytes(dir / "b.def"), "new text");
    EXPECT_EQ(statOf(dir / "a.def").st_nlink, 2u);
    EXPECT_EQ(entriesIn(dir.path()), 2u) << "a backup was left behind";

    // A symbolic link: its target is saved, the link stays a link; a dangling
    // one creates its target.
    writeFileBytes(dir / "target.def", "old");
    fs::create_symlink("target.def", dir / "link.def");
    SaveFile(dir / "link.def", "through the link");
    EXPECT_TRUE(fs::is_symlink(dir / "link.def"));
    EXPECT_EQ(readFileBytes(dir / "target.def"), "through the link");
    fs::create_symlink("made.def", dir / "dangling.def");
    SaveFile(dir / "dangling.def", "made");
    EXPECT_EQ(readFileBytes(dir / "made.def"), "made");

    // Mode kept, new files under the umask.
    writeFileBytes(dir / "private.def", "old");
    fs::permissions(dir / "private.def", fs::perms(0640));
    SaveFile(dir / "private.def", "new");
    EXPECT_EQ(statOf(dir / "private.def").st_mode & 07777, 0640u);

    if (::geteuid() != 0) GTEST_SKIP() << "owner cases need root";
    // An administrator saving the service user's private file leaves it the
    // service user's.
    writeFileBytes(dir / "service.def", "old");
    ASSERT_EQ(::chown((dir / "service.def").c_str(), kNobody, kNobody), 0);
    fs::permissions(dir / "service.def", fs::perms(0600));
    SaveFile(dir / "service.def", "saved by root");
    const struct stat st = statOf(dir / "service.def");
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(readFileBytes(dir / "service.def"), "saved by root");
}

TEST(SaveFile, WhatMayNotBeWrittenIsRefusedAndLeftUntouched) {
    TempDir dir;
    writeFileBytes(dir / "ro.def", "read only");
    fs::permissions(dir / "ro.def", fs::perms(0444));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
    fs::create_directory(dir / "folder.def");
    struct Case {
        const char* name;
        fs::path path;
        const char* reason;
    } cases[] = {
        {"read-only file", dir / "ro.def", "файл доступен только для чтения"},
        {"FIFO", dir / "fifo", "это не обычный файл"},
        {"directory", dir / "folder.def", "Это каталог"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (::geteuid() == 0) {
        // The node of /dev/null, made here: a save must never replace it.
        ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
        all.push_back({"device", dir / "null", "это не обычный файл"});
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        const struct stat before = statOf(c.path);
        try {
            SaveFile(c.path, "new");
            ADD_FAILURE() << "saved";
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        const struct stat after = statOf(c.path);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    EXPECT_EQ(readFileBytes(dir / "ro.def"), "read only");
    EXPECT_EQ(entriesIn(dir.path()), all.size());
}

TEST(SaveFile, AFileInAFolderTheUserCannotWriteIsSavedInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));  // root's folder
    writeFileBytes(dir / "mine.def", "old text, longer than the new");
    ASSERT_EQ(::chown((dir / "mine.def").c_str(), kNobody, kNobody), 0);
    // Root's file, open to everybody, in a folder everybody may write: the
    // owner cannot be given to a new file, so it is written in place.
    const auto shared = dir / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(0777));
    writeFileBytes(shared / "root.def", "old");
    fs::permissions(shared / "root.def", fs::perms(0666));
    // The other user's state folder, where its private folder is made.
    const auto state = dir / "nobody-state";
    fs::create_directory(state);
    ASSERT_EQ(::chown(state.c_str(), kNobody, kNobody), 0);
    const fs::path own = state / "atspellar" / "SaveBackups";

    // The backups go to the private folder: the one folder cannot be
    // written, the other is open to all.
    EXPECT_EQ(asNobody([&] {
                  SetPrivateBackupFolder(own);
                  std::vector<fs::path> linked;
                  SetSaveStepTrace([&](std::string_view what, const fs::path& path) {
                      if (what == "link") linked.push_back(path.parent_path());
                  });
                  SaveFile(dir / "mine.def", "new");
                  SaveFile(shared / "root.def", "written by another user");
                  return linked == std::vector<fs::path>{own, own};
              }),
              0);
    EXPECT_EQ(readFileBytes(dir / "mine.def"), "new");
    EXPECT_EQ(statOf(dir / "mine.def").st_uid, kNobody);
    EXPECT_EQ(readFileBytes(shared / "root.def"), "written by another user");
    EXPECT_EQ(statOf(shared / "root.def").st_uid, 0u);
    EXPECT_EQ(entriesIn(dir.path()), 3u);
    EXPECT_EQ(entriesIn(shared), 1u);
    const struct stat folder = statOf(own);
    EXPECT_EQ(folder.st_uid, kNobody);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(entriesIn(own), 0u) << "a backup was left behind";
}

// No space: whichever way the save takes, the old content stays whole and
// nothing of the save is left behind.
TEST(SaveFile, AFailedWriteLeavesTheOldContentWhole) {
    TempDir dir;
    const std::string old(3000, 'o');
    const std::string big(64 * 1024, 'n');
    writeFileBytes(dir / "single.def", old);
    writeFileBytes(dir / "linked.def", old);
    ASSERT_EQ(::link((dir / "linked.def").c_str(), (dir / "other.def").c_str()), 0);

    EXPECT_EQ(savesFailingOverSizeLimit(dir, 16 * 1024, big), 2);
    EXPECT_EQ(readFileBytes(dir / "single.def"), old);
    EXPECT_EQ(readFileBytes(dir / "other.def"), old);
    EXPECT_EQ(entriesIn(dir.path()), 3u);
}

// Content in pieces, more than one system call takes and some of them
// empty, is written one piece after another, by either way of saving; a
// failed write leaves the old content whole as with one piece.
TEST(SaveFile, PiecesAreWrittenOneAfterAnother) {
    TempDir dir;
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i)
        texts.emplace_back(i % 5 == 0 ? 0 : (i * 37) % 700, static_cast<char>('a' + i % 26));
    const std::vector<std::string_view> pieces(texts.begin(), texts.end());
    std::string whole;
    for (const std::string& t : texts) whole += t;

    writeFileBytes(dir / "single.def", "old");
    writeFileBytes(dir / "linked.def", "old");
    ASSERT_EQ(::link((dir / "linked.def").c_str(), (dir / "other.def").c_str()), 0);
    for (const char* name : {"single.def", "linked.def"}) SaveFile(dir / name, pieces);
    EXPECT_EQ(readFileBytes(dir / "single.def"), whole);
    EXPECT_EQ(readFileBytes(dir / "other.def"), whole);

    std::vector<std::string_view> twice(pieces);
    twice.insert(twice.end(), pieces.begin(), pieces.end());
    EXPECT_EQ(savesFailingOverSizeLimit(dir, whole.size() + 4096,
                                        std::span<const std::string_view>(twice)),
              2);
    EXPECT_EQ(readFileBytes(dir / "single.def"), whole);
    EXPECT_EQ(readFileBytes(dir / "other.def"), whole);
}

// Content made while it is written: each batch is valid only during its
// call (here one buffer is reused), and a maker that fails part-way fails
// the save, by either way of saving, with the old content whole and nothing
// of the save left behind.
TEST(SaveFile, ContentMadeWhileWrittenIsWrittenBatchByBatch) {
    TempDir dir;
    const auto make = [](int batches, bool failAtEnd) -> ContentProducer {
        return [=](const auto& write) {
            std::string buffer;
            for (int i = 0; i < batches; ++i) {
                buffer.assign(static_cast<std::size_t>(100 + i % 50),
                              static_cast<char>('a' + i % 26));
                const std::string_view piece[] = {buffer, "|"};
                write(std::span<const std::string_view>(piece));
                buffer.assign(buffer.size(), '#');  // the batch is written by now
            }
            if (failAtEnd) throw std::runtime_error("no more content");
        };
    };
    std::string whole;
    for (int i = 0; i < 500; ++i)
        whole +=
            std::string(static_cast<std::size_t>(100 + i % 50), static_cast<char>('a' + i % 26)) +
            "|";

    writeFileBytes(dir / "single.def", "old");
    writeFileBytes(dir / "linked.def", "old");
    ASSERT_EQ(::link((dir / "linked.def").c_str(), (dir / "other.def").c_str()), 0);
    for (const char* name : {"single.def", "linked.def"}) SaveFile(dir / name, make(500, false));
    EXPECT_EQ(readFileBytes(dir / "single.def"), whole);
    EXPECT_EQ(readFileBytes(dir / "other.def"), whole);

    for (const char* name : {"single.def", "linked.def"})
        EXPECT_THROW(SaveFile(dir / name, make(900, true)), std::runtime_error) << name;
    EXPECT_EQ(readFileBytes(dir / "single.def"), whole);
    EXPECT_EQ(readFileBytes(dir / "other.def"), whole);
    EXPECT_EQ(entriesIn(dir.path()), 3u) << "a temporary file or a backup was left behind";
}

// Saves killed at random moments: the file always holds one whole version,
// and what a killed save left is gone after the next one.
TEST(SaveFile, AKilledSaveLeavesOneWholeVersion) {
    TempDir dir;
    const fs::path file = dir / "station.def";
    const std::string a(200 * 1024, 'a');
    const std::string b(150 * 1024, 'b');
    writeFileBytes(file, a);
    std::mt19937 random(12345);
    for (int round = 0; round < 60; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0;; ++i) SaveFile(file, i % 2 == 0 ? b : a);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const std::string now = readFileBytes(file);
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
    SaveFile(file, "last");
    EXPECT_EQ(readFileBytes(file), "last");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// The steps of a save that make it durable, as they ran: each expected step
// must come after the one before it.
struct Step {
    std::string what;
    fs::path path;
};

std::vector<Step> tracedSave(const fs::path& file, std::string_view bytes) {
    std::vector<Step> steps;
    SetSaveStepTrace([&](std::string_view what, const fs::path& path) {
        steps.push_back({std::string(what), path});
    });
    try {
        SaveFile(file, bytes);
    } catch (...) {
        SetSaveStepTrace(nullptr);
        throw;
    }
    SetSaveStepTrace(nullptr);
    return steps;
}

std::string stepsText(const std::vector<Step>& steps) {
    std::string text;
    for (const Step& s : steps) text += s.what + " " + s.path.filename().string() + "; ";
    return text;
}

void expectInOrder(const std::vector<Step>& steps, const std::vector<Step>& expected) {
    std::size_t at = 0;
    for (const Step& e : expected) {
        while (at < steps.size() && (steps[at].what != e.what || steps[at].path != e.path)) ++at;
        ASSERT_LT(at, steps.size())
            << "no " << e.what << " " << e.path << " in order in " << stepsText(steps);
        ++at;
    }
}

// A power cut right after a save must find either text whole: the new file
// is on disk before its name replaces the old, the name before the save
// says done, and an in-place save's backup before the file's first byte.
TEST(SaveFile, DurableStepsComeInOrder) {
    TempDir dir;
    const fs::path fresh = dir / "fresh.def";
    const fs::path single = dir / "single.def";
    const fs::path linked = dir / "linked.def";
    writeFileBytes(single, "old");
    writeFileBytes(linked, "old");
    ASSERT_EQ(::link(linked.c_str(), (dir / "other.def").c_str()), 0);
    const fs::path temp = dir / ".single.def.save-tmp";
    const fs::path backup = SaveBackupPlaces(linked).at(0);
    EXPECT_EQ(backup.parent_path(), dir.path());

    expectInOrder(
        tracedSave(single, "new"),
        {{"write", temp}, {"fsync", temp}, {"rename", single}, {"fsync-folder", dir.path()}});
    expectInOrder(tracedSave(fresh, "new"), {{"write", dir / ".fresh.def.save-tmp"},
                                             {"fsync", dir / ".fresh.def.save-tmp"},
                                             {"rename", fresh},
                                             {"fsync-folder", dir.path()}});
    const std::vector<Step> inPlace = tracedSave(linked, "new");
    expectInOrder(inPlace, {{"write", backup},
                            {"fsync", backup},
                            {"link", backup},
                            {"fsync-folder", dir.path()},
                            {"write", linked},
                            {"fsync", linked},
                            {"unlink", backup},
                            {"fsync-folder", dir.path()}});
    // Nothing touches the file before its backup is whole and named.
    for (const Step& s : inPlace) {
        if (s.path == linked) break;
        EXPECT_NE(s.what, "unlink") << stepsText(inPlace);
    }
    EXPECT_EQ(readFileBytes(dir / "other.def"), "new");
    EXPECT_EQ(entriesIn(dir.path()), 4u);
}

// Something is put at the backup's name of a hard-linked file, before the
// save or while it copies the old text. A link is never followed or
// replaced: the backup goes to the private folder and the save goes on. A
// regular file of this user there is a backup as far as anyone can tell: the
// save stops naming both files, and neither changes.
TEST(SaveFile, SomethingAtTheBackupsNameIsNeverFollowedOrReplaced) {
    TempDir dir;
    const PrivateBackups own;
    const fs::path file = dir / "station.def";
    fs::path backup;  // where the backup of the case's file goes
    const fs::path victim = dir / "victim";
    struct Case {
        const char* name;
        std::function<void()> plant;
        bool whileCopying;
        bool stops;
    };
    const auto symlinkToVictim = [&] { fs::create_symlink(victim, backup); };
    const auto danglingLink = [&] { fs::create_symlink(dir / "nowhere", backup); };
    const auto plainFile = [&] { writeFileBytes(backup, "someone's file"); };
    const Case cases[] = {
        {"symlink to another file", symlinkToVictim, false, false},
        {"dangling symlink", danglingLink, false, false},
        {"a file", plainFile, false, true},
        {"symlink planted while the old text is copied", symlinkToVictim, true, false},
        {"file planted while the old text is copied", plainFile, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(file, "old text");
        ASSERT_EQ(::link(file.c_str(), (dir / "link.def").c_str()), 0);
        backup = SaveBackupPlaces(file).at(0);
        ASSERT_EQ(backup.parent_path(), dir.path());
        writeFileBytes(victim, "victim");
        if (!c.whileCopying) c.plant();
        if (c.whileCopying)
            SetSaveStepTrace([&](std::string_view what, const fs::path& path) {
                if (what == "write" && path == backup) c.plant();
            });
        try {
            SaveFile(file, "new text");
            EXPECT_FALSE(c.stops) << "saved";
            EXPECT_EQ(readFileBytes(file), "new text");
            EXPECT_EQ(readFileBytes(dir / "link.def"), "new text");
        } catch (const LeftoverBackupError& e) {
            EXPECT_TRUE(c.stops) << e.what();
            EXPECT_EQ(e.backup().path, backup);
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(backup.string()), std::string::npos) << e.what();
            EXPECT_EQ(readFileBytes(file), "old text");
        }
        SetSaveStepTrace(nullptr);
        EXPECT_EQ(readFileBytes(victim), "victim");
        EXPECT_TRUE(fs::exists(fs::symlink_status(backup))) << "the planted thing was removed";
        if (!fs::is_symlink(fs::symlink_status(backup))) {
            EXPECT_EQ(readFileBytes(backup), "someone's file");
        }
        EXPECT_EQ(entriesIn(own.folder()), 0u) << "the backup in the private folder stayed";
        // A file with one link, saved by a new file renamed over it, stops
        // for a backup too, and goes on past a link.
        ASSERT_EQ(::unlink((dir / "link.def").c_str()), 0);
        if (c.stops) {
            EXPECT_THROW(SaveFile(file, "new text"), LeftoverBackupError);
            EXPECT_EQ(readFileBytes(file), "old text");
        } else {
            SaveFile(file, "renamed over");
            EXPECT_EQ(readFileBytes(file), "renamed over");
        }
        ASSERT_EQ(::unlink(backup.c_str()), 0);
        EXPECT_EQ(entriesIn(dir.path()), 2u) << "a temporary copy was left behind";
    }
}

// A new file is made as any program of the user makes one: 0666 less the
// umask, whatever the umask is.
TEST(SaveFile, ANewFileTakesTheUmask) {
    TempDir dir;
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        const mode_t was = ::umask(mask);
        const fs::path file = dir / ("new-" + std::to_string(mask) + ".def");
        SaveFile(file, "new");
        ::umask(was);
        EXPECT_EQ(statOf(file).st_mode & 07777, 0666u & ~mask) << "umask " << std::oct << mask;
    }
}

// The name backups had before they recorded owner and stamp.
fs::path earlierBackupBeside(const fs::path& file) {
    const struct stat st = statOf(file);
    return file.parent_path() / (".atspellar-save-" + std::to_string(st.st_dev) + "-" +
                                 std::to_string(st.st_ino) + ".bak");
}

// The backup's name of a file with another stamp in place of the file's.
fs::path withAnotherStamp(const fs::path& backup) {
    std::string name = backup.filename().string();
    const std::size_t stamp = name.rfind('-') + 1;
    name.replace(stamp, name.size() - stamp, "b1000000000.000000001.bak");
    return backup.parent_path() / name;
}

// a.def's save was cut short, leaving its backup; a.def is deleted, and
// b.def, made next, gets its inode. That backup is no copy of b.def: b.def
// saves, and nothing offers a.def's text for it.
TEST(SaveBackup, ABackupOfADeletedFileIsNotTheBackupOfTheFileThatGetsItsInode) {
    TempDir dir;
    const PrivateBackups own;
    const fs::path a = dir / "a.def";
    const fs::path b = dir / "b.def";
    writeFileBytes(a, "[Incoming_1]\r\nName=a\r\n");
    const struct stat was = statOf(a);
    // Left beside the file, in the private folder, and in the earlier form.
    std::vector<fs::path> stale = SaveBackupPlaces(a);
    ASSERT_EQ(stale.size(), 2u);
    stale.push_back(earlierBackupBeside(a));
    fs::create_directories(own.folder());
    for (const fs::path& p : stale) writeFileBytes(p, "OLD\r\n");
    ASSERT_TRUE(LeftoverSaveBackup(a));
    ASSERT_EQ(::unlink(a.c_str()), 0);
    writeFileBytes(b, "[Incoming_1]\r\nName=b\r\n");
    ASSERT_EQ(::link(b.c_str(), (dir / "b-link.def").c_str()), 0);  // saved in place
    const struct stat now = statOf(b);
    const bool reused = now.st_ino == was.st_ino && now.st_dev == was.st_dev;
    // Where the inode is not given again at once, the same case: backups
    // named for b.def's inode with a stamp that is not b.def's.
    for (const fs::path& p : SaveBackupPlaces(b)) {
        stale.push_back(withAnotherStamp(p));
        writeFileBytes(stale.back(), "OLD\r\n");
    }
    EXPECT_FALSE(LeftoverSaveBackup(b)) << LeftoverSaveBackup(b)->path;
    SaveFile(b, "new text");
    EXPECT_EQ(readFileBytes(dir / "b-link.def"), "new text");
    RestoreSaveBackup(b);
    EXPECT_EQ(readFileBytes(b), "new text");
    for (const fs::path& p : stale) EXPECT_EQ(readFileBytes(p), "OLD\r\n") << p;
    // Both ways are the same case for the save; which one this run met is
    // kept in the test's record rather than passed off as a skip.
    RecordProperty("inode_given_again", reused ? "yes" : "no");
}

// The earlier name form records no stamp: a backup of that form beside the
// file is this file's unless it is older than the file, and says it was
// found by the inode alone; one in /tmp, where anyone may put one, is not.
TEST(SaveBackup, ABackupOfTheEarlierNameFormIsTiedToTheFileByItsAge) {
    TempDir dir;
    const fs::path file = dir / "station.def";
    // Older than the file: the backup of an earlier file of that inode. Made
    // before the file and given the file's name form after, as a backup left
    // for a deleted file whose inode the file was given would be, without
    // waiting on the file system to give the inode again.
    const fs::path early = dir / "early";
    writeFileBytes(early, "OLD\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    writeFileBytes(file, "[Incoming_1]\r\nName=now\r\n");
    const fs::path earlier = earlierBackupBeside(file);
    fs::rename(early, earlier);
    EXPECT_FALSE(LeftoverSaveBackup(file));
    ASSERT_EQ(::link(file.c_str(), (dir / "link.def").c_str()), 0);
    SaveFile(file, "saved over the old inode");
    EXPECT_EQ(readFileBytes(earlier), "OLD\r\n");

    // Younger than the file: it may be its copy, so it stops the save and
    // says why it may not be.
    ASSERT_EQ(::unlink(earlier.c_str()), 0);
    writeFileBytes(earlier, "WHOLE\r\n");
    EXPECT_EQ(LeftoverSaveBackup(dir / "link.def"), (SaveBackup{earlier, false}));
    try {
        SaveFile(file, "new");
        ADD_FAILURE() << "saved";
    } catch (const LeftoverBackupError& e) {
        EXPECT_EQ(e.backup(), (SaveBackup{earlier, false}));
        EXPECT_NE(std::string(e.what()).find("только по номеру файла"), std::string::npos)
            << e.what();
    }
    RestoreSaveBackup(file);
    EXPECT_EQ(readFileBytes(dir / "link.def"), "WHOLE\r\n");
    EXPECT_FALSE(fs::exists(earlier));

    // In /tmp it is never looked at: save and restore pass it by.
    const fs::path inTmp = fs::path("/tmp") / earlier.filename().string().substr(1);
    writeFileBytes(inTmp, "PLANTED\r\n");
    EXPECT_FALSE(LeftoverSaveBackup(file));
    SaveFile(file, "new");
    EXPECT_EQ(readFileBytes(file), "new");
    EXPECT_EQ(readFileBytes(inTmp), "PLANTED\r\n");
    fs::remove(inTmp);
}

// As root, another user's file at the backup's name, beside the file or in
// the private folder: it is no backup of this user's, so it is not offered,
// stops nothing and stays as it is; the backup goes to the other place.
TEST(SaveBackup, AnotherUsersFileAtTheBackupsNameIsNeitherOfferedNorBlocks) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
    TempDir dir;
    const PrivateBackups own;
    const fs::path file = dir / "station.def";
    writeFileBytes(file, "[Incoming_1]\r\nName=mine\r\n");
    ASSERT_EQ(::link(file.c_str(), (dir / "link.def").c_str()), 0);
    fs::create_directories(own.folder());
    const std::vector<fs::path> places = SaveBackupPlaces(file);
    ASSERT_EQ(places.size(), 2u);
    for (std::size_t taken = 0; taken < places.size(); ++taken) {
        SCOPED_TRACE(places[taken]);
        writeFileBytes(places[taken], "PLANTED\r\n");
        ASSERT_EQ(::chown(places[taken].c_str(), kNobody, kNobody), 0);
        EXPECT_FALSE(LeftoverSaveBackup(file));
        EXPECT_FALSE(IsOwnSaveBackup(places[taken]));
        std::vector<fs::path> linked;
        SetSaveStepTrace([&](std::string_view what, const fs::path& path) {
            if (what == "link") linked.push_back(path);
        });
        SaveFile(dir / "link.def", "saved " + std::to_string(taken));
        SetSaveStepTrace(nullptr);
        ASSERT_FALSE(linked.empty());
        EXPECT_EQ(linked.back(), places[1 - taken]) << "where the backup was named";
        EXPECT_EQ(readFileBytes(file), "saved " + std::to_string(taken));
        RestoreSaveBackup(file);
        EXPECT_EQ(readFileBytes(file), "saved " + std::to_string(taken));
        EXPECT_EQ(readFileBytes(places[taken]), "PLANTED\r\n");
        ASSERT_EQ(::unlink(places[taken].c_str()), 0);
    }
    // Two users' backups of one file never meet: the name is the owner's.
    EXPECT_NE(places[0].filename().string().find("atspellar-save-0-"), std::string::npos);
}

// A backup is found through every name of its file, hard links and symbolic
// links alike, wherever it was kept; restoring through any name puts the
// whole copy back into the one file.
TEST(SaveBackup, ABackupIsFoundThroughEveryNameOfItsFile) {
    TempDir dir;
    const PrivateBackups own;
    fs::create_directories(own.folder());
    for (const fs::perms mode : {fs::perms(0700), fs::perms(0777)}) {
        const fs::path folder = dir / (mode == fs::perms(0700) ? "closed" : "open");
        SCOPED_TRACE(folder);
        fs::create_directory(folder);
        fs::permissions(folder, mode);
        const fs::path file = folder / "station.def";
        writeFileBytes(file, "[Incoming_1]\r\nNam");
        ASSERT_EQ(::link(file.c_str(), (folder / "link.def").c_str()), 0);
        fs::create_symlink("link.def", folder / "symlink.def");
        const fs::path backup = SaveBackupPlaces(file).at(0);
        EXPECT_EQ(backup.parent_path(), mode == fs::perms(0700) ? folder : own.folder());
        writeFileBytes(backup, "[Incoming_1]\r\nName=whole\r\n");
        for (const char* name : {"station.def", "link.def", "symlink.def"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(LeftoverSaveBackup(folder / name), (SaveBackup{backup, true}));
            EXPECT_THROW(SaveFile(folder / name, "new"), LeftoverBackupError);
        }
        RestoreSaveBackup(folder / "symlink.def");
        EXPECT_EQ(readFileBytes(file), "[Incoming_1]\r\nName=whole\r\n");
        EXPECT_EQ(statOf(file).st_nlink, 2u);
        EXPECT_FALSE(fs::exists(backup));
        SaveFile(folder / "link.def", "new");
        EXPECT_EQ(readFileBytes(file), "new");
    }
}

// The private folder is used only while it is a real folder of this user
// that no one else may write: otherwise a save that needs it fails, saying
// why, and touches nothing. A missing one is made, 0700.
TEST(SaveBackup, APrivateFolderThatIsNotPrivateIsNotUsed) {
    TempDir dir;
    TempDir state;
    const fs::path open = dir / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms(0777));
    const fs::path file = open / "station.def";
    writeFileBytes(file, "old");
    ASSERT_EQ(::link(file.c_str(), (open / "link.def").c_str()), 0);
    const fs::path real = state / "real";
    fs::create_directory(real);
    fs::permissions(real, fs::perms(0700));
    struct Case {
        const char* name;
        std::function<fs::path()> make;  // the folder to hand down
        const char* reason;
    };
    std::vector<Case> cases = {
        {"none", [] { return fs::path(); }, "не задана"},
        {"relative", [] { return fs::path("SaveBackups"); }, "не задана"},
        {"a link to a real folder",
         [&] {
             fs::create_symlink(real, state / "link");
             return state / "link";
         },
         "это не папка, а ссылка или файл"},
        {"a file",
         [&] {
             writeFileBytes(state / "file", "");
             return state / "file";
         },
         "это не папка, а ссылка или файл"},
        {"open to all",
         [&] {
             fs::create_directory(state / "open");
             fs::permissions(state / "open", fs::perms(0777));
             return state / "open";
         },
         "могут писать другие"},
        {"open to the group",
         [&] {
             fs::create_directory(state / "group");
             fs::permissions(state / "group", fs::perms(0770));
             return state / "group";
         },
         "могут писать другие"},
    };
    if (::geteuid() == 0)
        cases.push_back({"another user's",
                         [&] {
                             fs::create_directory(state / "nobody");
                             fs::permissions(state / "nobody", fs::perms(0700));
                             EXPECT_EQ(::chown((state / "nobody").c_str(), kNobody, kNobody), 0);
                             return state / "nobody";
                         },
                         "её владелец — другой пользователь"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPrivateBackupFolder(c.make());
        try {
            SaveFile(file, "new");
            ADD_FAILURE() << "saved";
        } catch (const FileError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
            EXPECT_NE(message.find("могут писать другие пользователи"), std::string::npos)
                << message;  // why not beside the file
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
        EXPECT_EQ(readFileBytes(file), "old");
        EXPECT_EQ(entriesIn(open), 2u);
        EXPECT_EQ(entriesIn(real), 0u);
    }
    // Missing, with its parents: made, this user's and closed to others.
    const fs::path made = state / "state-home" / "atspellar" / "SaveBackups";
    SetPrivateBackupFolder(made);
    const mode_t was = ::umask(0);
    SaveFile(file, "new");
    ::umask(was);
    SetPrivateBackupFolder({});
    EXPECT_EQ(readFileBytes(open / "link.def"), "new");
    for (const fs::path& folder : {made, made.parent_path(), made.parent_path().parent_path()}) {
        EXPECT_EQ(statOf(folder).st_mode & 07777, 0700u) << folder;
        EXPECT_EQ(statOf(folder).st_uid, ::geteuid()) << folder;
    }
    EXPECT_EQ(entriesIn(made), 0u);
}

// In a folder that other users may write, anything at a backup's name (and
// /tmp's backups of the earlier form) may be theirs: none is offered, none
// stops a save, and the save keeps its own backup in the private folder.
TEST(SaveBackup, ABackupInAFolderOthersMayWriteIsNeitherOfferedNorBlocks) {
    TempDir dir;
    const PrivateBackups own;
    struct Case {
        const char* name;
        fs::perms mode;
    } cases[] = {
        {"sticky-open-to-all", fs::perms(01777)},  // as /tmp
        {"open-to-all", fs::perms(0777)},
        {"open-to-the-group", fs::perms(0775)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directory(folder);
        fs::permissions(folder, c.mode);
        const fs::path file = folder / "station.def";
        writeFileBytes(file, "[Incoming_1]\r\nName=mine\r\n");
        ASSERT_EQ(::link(file.c_str(), (folder / "link.def").c_str()), 0);
        const std::vector<fs::path> places = SaveBackupPlaces(file);
        ASSERT_EQ(places, std::vector<fs::path>{own.folder() / places.at(0).filename()});
        // The names a backup would have beside the file, now and before.
        std::vector<fs::path> planted = {
            folder / ("." + places[0].filename().string()), earlierBackupBeside(file),
            fs::path("/tmp") / earlierBackupBeside(file).filename().string().substr(1)};
        // One of this user's own (which anyone could have linked or left
        // there), the others, as root, of another user.
        for (const fs::path& p : planted) {
            writeFileBytes(p, "PLANTED\r\n");
            if (p != planted[0] && ::geteuid() == 0) {
                ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
            }
        }
        EXPECT_FALSE(LeftoverSaveBackup(file));
        EXPECT_FALSE(IsOwnSaveBackup(planted[0]));
        std::vector<fs::path> linked;
        SetSaveStepTrace([&](std::string_view what, const fs::path& path) {
            if (what == "link") linked.push_back(path);
        });
        SaveFile(file, "new text");
        SetSaveStepTrace(nullptr);
        EXPECT_EQ(linked, std::vector<fs::path>{places[0]});
        EXPECT_EQ(readFileBytes(folder / "link.def"), "new text");
        RestoreSaveBackup(file);
        EXPECT_EQ(readFileBytes(file), "new text");
        for (const fs::path& p : planted) EXPECT_EQ(readFileBytes(p), "PLANTED\r\n") << p;
        EXPECT_EQ(entriesIn(own.folder()), 0u);
        fs::remove(planted[2]);
    }
}

// In-place saves (a hard-linked file) killed at random moments: the file or
// its backup is always whole; while a backup is left, the next save stops
// and destroys neither, and restoring gives the whole copy back.
TEST(SaveFile, AKilledInPlaceSaveNeverLosesTheLastWholeCopy) {
    TempDir dir;
    const fs::path file = dir / "station.def";
    const fs::path other = dir / "other.def";
    const std::string a(400 * 1024, 'a');
    const std::string b(300 * 1024, 'b');
    writeFileBytes(file, a);
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    // Kills spread over two saves, however long a save takes on this disk.
    const auto started = std::chrono::steady_clock::now();
    SaveFile(file, a);
    const auto span = std::max<long long>(2 * std::chrono::duration_cast<std::chrono::microseconds>(
                                                  std::chrono::steady_clock::now() - started)
                                                  .count(),
                                          1000);
    std::mt19937 random(4321);
    int leftovers = 0;
    for (int round = 0; round < 30; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0;; ++i) SaveFile(file, i % 2 == 0 ? b : a);
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(static_cast<long long>(random()) % span));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const std::string now = readFileBytes(file);
        const std::optional<SaveBackup> backup = LeftoverSaveBackup(file);
        if (!backup) {
            ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size();
            continue;
        }
        ++leftovers;
        EXPECT_TRUE(backup->stamped) << backup->path;
        const std::string kept = readFileBytes(backup->path);
        ASSERT_TRUE(kept == a || kept == b) << "round " << round << ": backup " << kept.size();
        ASSERT_EQ(LeftoverSaveBackup(other), backup) << "not found through the other link";
        EXPECT_THROW(SaveFile(other, "next save"), LeftoverBackupError);
        EXPECT_TRUE(readFileBytes(backup->path) == kept) << "the next save changed the backup";
        EXPECT_TRUE(readFileBytes(file) == now) << "the next save changed the file";
        RestoreSaveBackup(other);
        EXPECT_TRUE(readFileBytes(file) == kept);
        EXPECT_FALSE(LeftoverSaveBackup(file));
        EXPECT_EQ(statOf(file).st_nlink, 2u);
    }
    RecordProperty("rounds that left a backup", leftovers);
    SaveFile(file, "last");
    EXPECT_EQ(readFileBytes(other), "last");
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

}  // namespace
}  // namespace ats
