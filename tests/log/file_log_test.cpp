/*
 * Runs the file logs against real temporary folders with a hand-set clock, then compares the bytes
 * on disk. The cases cover the choice of file by hour and prefix, record layout and truncation,
 * folders that vanish or cannot be made, and competition for one file between threads, processes
 * and open file descriptions. A record that cannot be written is reported by a false return, and
 * the log must stay usable for the next one. LockHolder plays the competing writer.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/log_test_clock.h"
#include "log/ulog.h"
#include "support/temp_dir.h"

namespace ats::log {
namespace {

namespace fs = std::filesystem;
using ats::test::readFileBytes;
using ats::test::TempDir;
using test::ManualClock;

constexpr LocalTime kAt0905{2008, 3, 14, 9, 5, 7, 42};

// Gives the name format used by the hourly tests. Rendered for 09:05 on 14 March 2008 it names
// Logs/2008_03_14/09_prog.log in the temporary folder.
std::string HourlyFormat(const TempDir& dir) {
    return LogNameFormatIn(dir.path() / "Logs", "prog");
}

// Every regular file under the folder, relative to it.
std::set<std::string> FilesUnder(const fs::path& folder) {
    std::set<std::string> files;
    // The directory iterator throws on a missing folder, so a folder that was never made counts as
    // holding no files.
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
    return files;
}

TEST(TimeSeparatedFileLog, FileFollowsTheHourAndTheDay) {
    struct Case {
        const char* name;
        LocalTime first;
        LocalTime second;
        const char* firstFile;
        const char* secondFile;
        const char* firstRecord;
        const char* secondRecord;
    };
    // Each pair of times lies one millisecond apart across a boundary, so the first record must
    // still land in the old file and the second already in the new one.
    const Case cases[] = {
        {"hour change",
         {2008, 3, 14, 9, 59, 59, 999},
         {2008, 3, 14, 10, 0, 0, 0},
         "Logs/2008_03_14/09_prog.log",
         "Logs/2008_03_14/10_prog.log",
         "09:59:59.999 one\r\n",
         "10:00:00.000 two\r\n"},
        {"day change makes a new folder",
         {2008, 3, 14, 23, 59, 59, 999},
         {2008, 3, 15, 0, 0, 0, 0},
         "Logs/2008_03_14/23_prog.log",
         "Logs/2008_03_15/00_prog.log",
         "23:59:59.999 one\r\n",
         "00:00:00.000 two\r\n"},
        {"year change",
         {2008, 12, 31, 23, 59, 59, 999},
         {2009, 1, 1, 0, 0, 0, 0},
         "Logs/2008_12_31/23_prog.log",
         "Logs/2009_01_01/00_prog.log",
         "23:59:59.999 one\r\n",
         "00:00:00.000 two\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case lets the file listing below be compared as an exact set.
        TempDir dir;
        ManualClock clock(c.first);
        // AsClock shares the time held by the ManualClock, so a later Set is seen by the log
        // without handing it a new clock.
        tTimeSeparatedFileLog log(HourlyFormat(dir), clock.AsClock());
        EXPECT_TRUE(log.WriteLine("one"));
        clock.Set(c.second);
        EXPECT_TRUE(log.WriteLine("two"));
        // Exact equality also rules out helper files left beside the logs.
        EXPECT_EQ(FilesUnder(dir.path()), (std::set<std::string>{c.firstFile, c.secondFile}));
        EXPECT_EQ(readFileBytes(dir / c.firstFile), c.firstRecord);
        EXPECT_EQ(readFileBytes(dir / c.secondFile), c.secondRecord);
    }
}

TEST(TimeSeparatedFileLog, RecordsOfOneHourShareAFile) {
    TempDir dir;
    ManualClock clock({2008, 3, 14, 10, 0, 0, 0});
    tTimeSeparatedFileLog log(HourlyFormat(dir), clock.AsClock());
    EXPECT_TRUE(log.WriteLine("one"));
    // The last millisecond of hour 10 must still choose the file opened by its first.
    clock.Set({2008, 3, 14, 10, 59, 59, 999});
    EXPECT_TRUE(log.WriteLine("two"));
    EXPECT_EQ(log.GetFileName(), (dir.path() / "Logs/2008_03_14/10_prog.log").string());
    EXPECT_EQ(readFileBytes(dir / "Logs/2008_03_14/10_prog.log"),
              "10:00:00.000 one\r\n10:59:59.999 two\r\n");
}

TEST(FileLog, RecordFormats) {
    enum class Op { Line, Raw, Prefixed, PrefixedRaw };
    struct Case {
        const char* name;
        Op op;
        std::string text;
        std::string prefix;
        const char* file;
        std::string expected;
    };
    // The log appends CR LF itself and passes the text through byte for byte, including line
    // breaks and non-UTF-8 bytes. A prefix changes the file name only and never shows up in the
    // record.
    const Case cases[] = {
        {"time-stamped", Op::Line, "text", "", "Logs/2008_03_14/09_prog.log",
         "09:05:07.042 text\r\n"},
        {"raw", Op::Raw, "text", "", "Logs/2008_03_14/09_prog.log", "text\r\n"},
        {"empty text", Op::Line, "", "", "Logs/2008_03_14/09_prog.log", "09:05:07.042 \r\n"},
        {"leading line break leaves the stamp alone", Op::Line, "\r\nsecond", "",
         "Logs/2008_03_14/09_prog.log", "09:05:07.042 \r\nsecond\r\n"},
        {"CP1251 bytes as passed", Op::Line, "\xCF\xF0\xE8\xE2\xE5\xF2", "",
         "Logs/2008_03_14/09_prog.log", "09:05:07.042 \xCF\xF0\xE8\xE2\xE5\xF2\r\n"},
        {"prefixed", Op::Prefixed, "text", "P", "Logs/2008_03_14/P_09_prog.log",
         "09:05:07.042 text\r\n"},
        {"prefixed raw", Op::PrefixedRaw, "text", "P", "Logs/2008_03_14/P_09_prog.log", "text\r\n"},
        {"empty prefix is the plain file", Op::Prefixed, "text", "", "Logs/2008_03_14/09_prog.log",
         "09:05:07.042 text\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ManualClock clock(kAt0905);
        tTimeSeparatedFileLog log(HourlyFormat(dir), clock.AsClock());
        bool ok = false;
        switch (c.op) {
            case Op::Line:
                ok = log.WriteLine(c.text);
                break;
            case Op::Raw:
                ok = log.WriteRawLine(c.text);
                break;
            case Op::Prefixed:
                ok = log.WritePrefixedLine(c.text, c.prefix);
                break;
            case Op::PrefixedRaw:
                ok = log.WritePrefixedRawLine(c.text, c.prefix);
                break;
        }
        EXPECT_TRUE(ok);
        EXPECT_EQ(FilesUnder(dir.path()), (std::set<std::string>{c.file}));
        EXPECT_EQ(readFileBytes(dir / c.file), c.expected);
    }
}

TEST(FileLog, LongRecordIsCutTo8191BytesAndTheNextContinuesItsLine) {
    constexpr std::size_t kStamp = 13;  // "HH:NN:SS.ZZZ "
    struct Case {
        const char* name;
        bool stamped;
        std::size_t textLength;
        std::size_t keptLength;  // bytes of the first record in the file
        bool endsWithLineBreak;
    };
    // The limit counts stamp, text and CR LF together. With 8176 bytes of text a stamped record is
    // 13 + 8176 + 2 = 8191 and fits; one more byte makes 8192, so the LF is cut and the file keeps
    // a bare CR. Raw records have no stamp, so their text may reach 8189.
    const Case cases[] = {
        {"stamped record of exactly 8191 bytes is whole", true, 8191 - kStamp - 2, 8191, true},
        {"stamped record of 8192 bytes loses its LF", true, 8192 - kStamp - 2, 8191, false},
        {"long stamped record loses CR LF and tail", true, 9000, 8191, false},
        {"raw record of exactly 8191 bytes is whole", false, 8189, 8191, true},
        {"raw record of 8192 bytes loses its LF", false, 8190, 8191, false},
        {"very long raw record", false, 100000, 8191, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ManualClock clock(kAt0905);
        tFileLog log((dir / "plain.log").string(), clock.AsClock());
        const std::string text(c.textLength, 'x');
        // A record that was cut still counts as written, so the return value does not tell the
        // caller about the lost tail.
        EXPECT_TRUE(c.stamped ? log.WriteLine(text) : log.WriteRawLine(text));
        EXPECT_TRUE(log.WriteLine("next"));
        const std::string content = readFileBytes(dir / "plain.log");
        // The 6 is "next" plus CR LF. The second record follows directly on the first, with no
        // line break supplied for a cut one.
        ASSERT_EQ(content.size(), c.keptLength + kStamp + 6);
        const std::string first = content.substr(0, c.keptLength);
        EXPECT_EQ(first.substr(first.size() - 2) == "\r\n", c.endsWithLineBreak);
        // Builds the record as it would be without a limit; its first keptLength bytes are what
        // the file must hold.
        const std::string expectedStart =
            (c.stamped ? std::string("09:05:07.042 ") : std::string()) + text + "\r\n";
        EXPECT_EQ(first, expectedStart.substr(0, c.keptLength));
        EXPECT_EQ(content.substr(c.keptLength), "09:05:07.042 next\r\n");
    }
}

TEST(TimeSeparatedFileLog, LogsFolderDeletedMeanwhileIsMadeAgain) {
    TempDir dir;
    ManualClock clock(kAt0905);
    tTimeSeparatedFileLog log(HourlyFormat(dir), clock.AsClock());
    EXPECT_TRUE(log.WriteLine("before"));
    // Had the log kept its file open, the next record would go to a deleted file and be lost. The
    // folder and file therefore have to be looked up again for a later record.
    fs::remove_all(dir / "Logs");
    EXPECT_TRUE(log.WriteLine("after"));
    EXPECT_EQ(readFileBytes(dir / "Logs/2008_03_14/09_prog.log"), "09:05:07.042 after\r\n");
}

TEST(TimeSeparatedFileLog, FolderThatCannotBeMadeLosesTheRecordAndTheLogRunsOn) {
    TempDir dir;
    ManualClock clock(kAt0905);
    tTimeSeparatedFileLog log(HourlyFormat(dir), clock.AsClock());
    // A regular file named Logs blocks the creation of a folder with that name, which fails even
    // for a user with full rights.
    ats::test::writeFileBytes(dir / "Logs", "a file where the folder should be");
    EXPECT_FALSE(log.WriteLine("lost"));
    EXPECT_FALSE(log.WritePrefixedLine("lost", "P"));
    // With no folder to write into, the log has no current file name and answers with an empty
    // string.
    EXPECT_EQ(log.GetFileName(), "");
    // Clearing the obstacle is enough for the same log object to recover; an earlier failure must
    // not be remembered.
    fs::remove(dir / "Logs");
    EXPECT_TRUE(log.WriteLine("kept"));
    EXPECT_EQ(readFileBytes(dir / "Logs/2008_03_14/09_prog.log"), "09:05:07.042 kept\r\n");
}

TEST(FileLog, FileThatCannotBeOpenedLosesTheRecord) {
    TempDir dir;
    fs::create_directory(dir / "a-folder");
    // Three different causes: no name at all, a name that is a folder, and a path whose parent
    // folders are missing. The last shows that tFileLog, unlike the time-separated log, does not
    // make folders.
    const std::string names[] = {"", (dir / "a-folder").string(),
                                 (dir / "missing/sub/x.log").string()};
    for (const std::string& name : names) {
        tFileLog log(name);
        EXPECT_FALSE(log.WriteLine("lost")) << name;
        EXPECT_FALSE(log.WriteRawLine("lost")) << name;
    }
}

// Holds the writer's lock on a file until released: from another open file
// description in this process, or from a child process.
class LockHolder {
public:
    // Returns only once the lock is held, so the caller can write to the log straight away and
    // count on a conflict. The file is created if it does not exist yet.
    LockHolder(const fs::path& file, bool inChild) {
        if (!inChild) {
            // flock locks belong to an open file description, not to a process, so a separate open
            // here conflicts with the log even in the same process.
            fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
            EXPECT_GE(fd_, 0);
            EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
            return;
        }
        // The child reports on the first pipe that it has tried to lock; the parent uses the
        // second to tell it to finish.
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release_), 0);
        child_ = ::fork();
        // The child leaves through _exit on each path, so it runs neither the rest of the test nor
        // the destructors that would delete the shared temporary folder.
        if (child_ == 0) {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 1 : 0;
            if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
            char done;
            // Blocks with the lock held until Release sends its byte; the lock then goes away with
            // the process.
            if (::read(release_[0], &done, 1) != 1) ::_exit(3);
            ::_exit(0);
        }
        char ok = 0;
        // Waits for the child's report. Without it the log could write before the child had locked
        // the file.
        EXPECT_EQ(::read(ready[0], &ok, 1), 1);
        EXPECT_EQ(ok, 1);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // May be called early and again by the destructor: each branch resets its field to -1, so the
    // second call does nothing.
    void Release() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        // Waiting for the child to exit guarantees that its lock is gone before the caller writes
        // again.
        if (child_ > 0) {
            const char done = 1;
            EXPECT_EQ(::write(release_[1], &done, 1), 1);
            int status = 0;
            ::waitpid(child_, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            ::close(release_[0]);
            ::close(release_[1]);
            child_ = -1;
        }
    }

private:
    // Set only when the lock is held in this process; child_ is set only when a child holds it.
    int fd_ = -1;
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
};

TEST(FileLog, RecordIsLostWhileAnotherWriterHoldsTheFile) {
    for (const bool inChild : {false, true}) {
        SCOPED_TRACE(inChild ? "another process" : "another open file description");
        TempDir dir;
        ManualClock clock(kAt0905);
        tFileLog log((dir / "shared.log").string(), clock.AsClock());
        EXPECT_TRUE(log.WriteLine("first"));
        {
            LockHolder holder(dir / "shared.log", inChild);
            // The holder is released only after these calls, so a writer that waited for the lock
            // would hang here. It has to give up and return false.
            EXPECT_FALSE(log.WriteLine("lost"));
            // An empty prefix names the same file, so this entry point meets the same lock.
            EXPECT_FALSE(log.WritePrefixedLine("lost", ""));
            // Readers are not kept out.
            EXPECT_EQ(readFileBytes(dir / "shared.log"), "09:05:07.042 first\r\n");
        }
        EXPECT_TRUE(log.WriteLine("third"));
        EXPECT_EQ(readFileBytes(dir / "shared.log"),
                  "09:05:07.042 first\r\n09:05:07.042 third\r\n");
    }
}

TEST(FileLog, RecordsOfTwoThreadsNeverInterleave) {
    TempDir dir;
    ManualClock clock(kAt0905);
    // Both threads share this one log object.
    tTimeSeparatedFileLog log(HourlyFormat(dir), clock.AsClock());
    constexpr int kPerThread = 2000;
    const std::string filler(200, '.');
    // Each text starts and ends with its thread's letter around a counter and 200 dots, as in
    // "A17....A". A mixture of two records breaks the letters or the filler. Alternating the two
    // methods checks that they exclude each other as well.
    auto writer = [&](char id) {
        for (int i = 0; i < kPerThread; ++i) {
            const std::string text = std::string(1, id) + std::to_string(i) + filler + id;
            if (i % 2 == 0)
                log.WriteLine(text);
            else
                log.WritePrefixedLine(text, "");
        }
    };
    std::thread a(writer, 'A');
    std::thread b(writer, 'B');
    a.join();
    b.join();

    std::istringstream content(readFileBytes(dir / "Logs/2008_03_14/09_prog.log"));
    std::set<std::string> seen;
    std::string line;
    // getline splits at LF, so the CR of each record remains as the last character.
    while (std::getline(content, line)) {
        ASSERT_EQ(line.substr(0, 13), "09:05:07.042 ");
        ASSERT_EQ(line.back(), '\r');
        // The 14 bytes taken off are the 13 of the stamp and the trailing CR.
        const std::string text = line.substr(13, line.size() - 14);
        const char id = text.front();
        ASSERT_TRUE(id == 'A' || id == 'B') << line;
        ASSERT_EQ(text.back(), id) << line;
        ASSERT_EQ(text.substr(text.size() - 1 - filler.size(), filler.size()), filler) << line;
        // What remains is letter and counter, such as "A17", which is unique to one record.
        seen.insert(text.substr(0, text.size() - 1 - filler.size()));
    }
    // Finding all 4000 distinct keys proves that neither thread lost a record to the other.
    EXPECT_EQ(seen.size(), 2u * kPerThread);
}

}  // namespace
}  // namespace ats::log
