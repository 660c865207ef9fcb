#include "config/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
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
            saveFile(dir / name, bytes);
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
    saveFile(dir / "a.def", "new text");
    EXPECT_EQ(readFileBytes(dir / "b.def"), "new text");
    EXPECT_EQ(statOf(dir / "a.def").st_nlink, 2u);
    EXPECT_EQ(entriesIn(dir.path()), 2u) << "a backup was left behind";

    // A symbolic link: its target is saved, the link stays a link; a dangling
    // one creates its target.
    writeFileBytes(dir / "target.def", "old");
    fs::create_symlink("target.def", dir / "link.def");
    saveFile(dir / "link.def", "through the link");
    EXPECT_TRUE(fs::is_symlink(dir / "link.def"));
    EXPECT_EQ(readFileBytes(dir / "target.def"), "through the link");
    fs::create_symlink("made.def", dir / "dangling.def");
    saveFile(dir / "dangling.def", "made");
    EXPECT_EQ(readFileBytes(dir / "made.def"), "made");

    // Mode kept, new files under the umask.
    writeFileBytes(dir / "private.def", "old");
    fs::permissions(dir / "private.def", fs::perms(0640));
    saveFile(dir / "private.def", "new");
    EXPECT_EQ(statOf(dir / "private.def").st_mode & 07777, 0640u);

    if (::geteuid() != 0) GTEST_SKIP() << "owner cases need root";
    // An administrator saving the service user's private file leaves it the
    // service user's.
    writeFileBytes(dir / "service.def", "old");
    ASSERT_EQ(::chown((dir / "service.def").c_str(), kNobody, kNobody), 0);
    fs::permissions(dir / "service.def", fs::perms(0600));
    saveFile(dir / "service.def", "saved by root");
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
            saveFile(c.path, "new");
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
                  saveFile(dir / "mine.def", "new");
                  saveFile(shared / "root.def", "written by another user");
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
    for (const char* name : {"single.def", "linked.def"}) saveFile(dir / name, pieces);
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
            for (int i = 0;; ++i) saveFile(file, i % 2 == 0 ? b : a);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const std::string now = readFileBytes(file);
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
    saveFile(file, "last");
    EXPECT_EQ(readFileBytes(file), "last");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

}  // namespace
}  // namespace ats
