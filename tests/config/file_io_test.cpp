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

    EXPECT_EQ(asNobody([&] {
                  SaveFile(dir / "mine.def", "new");
                  SaveFile(shared / "root.def", "written by another user");
                  return true;
              }),
              0);
    EXPECT_EQ(readFileBytes(dir / "mine.def"), "new");
    EXPECT_EQ(statOf(dir / "mine.def").st_uid, kNobody);
    EXPECT_EQ(readFileBytes(shared / "root.def"), "written by another user");
    EXPECT_EQ(statOf(shared / "root.def").st_uid, 0u);
    EXPECT_EQ(entriesIn(dir.path()), 2u);
    EXPECT_EQ(entriesIn(shared), 1u);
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

// Another user of a shared folder plants something at the backup's name of
// a hard-linked file, before the save or while it copies the old text: the
// save stops naming both files, and neither the planted thing, its target
// nor the file changes.
TEST(SaveFile, SomethingAtTheBackupsNameIsNeverFollowedOrReplaced) {
    TempDir dir;
    const fs::path file = dir / "station.def";
    fs::path backup;  // where the backup of the case's file goes
    const fs::path victim = dir / "victim";
    struct Case {
        const char* name;
        std::function<void()> plant;
        bool whileCopying;
    };
    const auto symlinkToVictim = [&] { fs::create_symlink(victim, backup); };
    const auto danglingLink = [&] { fs::create_symlink(dir / "nowhere", backup); };
    const auto plainFile = [&] { writeFileBytes(backup, "someone's file"); };
    const Case cases[] = {
        {"symlink to another file", symlinkToVictim, false},
        {"dangling symlink", danglingLink, false},
        {"a file", plainFile, false},
        {"symlink planted while the old text is copied", symlinkToVictim, true},
        {"file planted while the old text is copied", plainFile, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(file, "old text");
        ASSERT_EQ(::link(file.c_str(), (dir / "link.def").c_str()), 0);
        backup = SaveBackupPlaces(file).at(0);
        writeFileBytes(victim, "victim");
        if (!c.whileCopying) c.plant();
        if (c.whileCopying)
            SetSaveStepTrace([&](std::string_view what, const fs::path& path) {
                if (what == "write" && path == backup) c.plant();
            });
        try {
            SaveFile(file, "new text");
            ADD_FAILURE() << "saved";
        } catch (const LeftoverBackupError& e) {
            EXPECT_EQ(e.backup(), backup);
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(backup.string()), std::string::npos) << e.what();
        }
        SetSaveStepTrace(nullptr);
        EXPECT_EQ(readFileBytes(file), "old text");
        EXPECT_EQ(readFileBytes(victim), "victim");
        EXPECT_TRUE(fs::exists(fs::symlink_status(backup))) << "the planted thing was removed";
        if (!fs::is_symlink(fs::symlink_status(backup))) {
            EXPECT_EQ(readFileBytes(backup), "someone's file");
        }
        // A file with one link, saved by a new file renamed over it, stops too.
        ASSERT_EQ(::unlink((dir / "link.def").c_str()), 0);
        EXPECT_THROW(SaveFile(file, "new text"), LeftoverBackupError);
        EXPECT_EQ(readFileBytes(file), "old text");
        ASSERT_EQ(::unlink(backup.c_str()), 0);
        EXPECT_EQ(entriesIn(dir.path()), 2u) << "a temporary copy was left behind";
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
        const std::optional<fs::path> backup = LeftoverSaveBackup(file);
        if (!backup) {
            ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size();
            continue;
        }
        ++leftovers;
        const std::string kept = readFileBytes(*backup);
        ASSERT_TRUE(kept == a || kept == b) << "round " << round << ": backup " << kept.size();
        ASSERT_EQ(LeftoverSaveBackup(other), backup) << "not found through the other link";
        EXPECT_THROW(SaveFile(other, "next save"), LeftoverBackupError);
        EXPECT_TRUE(readFileBytes(*backup) == kept) << "the next save changed the backup";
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
