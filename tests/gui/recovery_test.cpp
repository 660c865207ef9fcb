// The copy of unsaved work: kept while there are changes, gone once they are
// saved or dropped, and offered back by the next start after a window was
// killed with them, exactly as they were. A restored copy saves as carefully
// as the window it came from, and only copies nobody else could have
// planted are offered.

#include "app/recovery.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <QToolButton>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/end_on_signal.h"
#include "gui/config_checks.h"
#include "gui_fixture.h"
#include "recovery_fixture.h"

// Checks recovery copies at two levels: through the functions that produce, parse, write, read and
// list them, and through a window started on a folder inside the test's temporary directory. The
// window tests edit a field, run the event loop until the copy on disk holds the text the window
// would save, then save, drop, crash or restart. A crash is either real, a spawned run of this
// program that is killed, or imitated by a copy named after a process that has ended. Tests about
// foreign files and folders take a snapshot of kind, mode, owner and content first and compare it
// afterwards. They hand files to another user with chown, so the process must have the right to do
// that.
extern char** environ;

namespace ats::gui::test {
namespace {

namespace fs = std::filesystem;

// Works as a switch and as a parameter. Unset, the child test skips itself; set, it holds the
// folder where child and parent exchange files, and the parent test skips, so a child does not
// spawn another.
constexpr char kChildDirVariable[] = "ATS_RECOVERY_CHILD_DIR";

// The configuration as the window would write it now.
std::string WindowText(const TfrmATSPellar& window) {
    // Both tables are merged into the document, so an edit shows here once it has reached a table.
    // That is why the tests move the focus off a typed field before they take or compare this
    // text.
    return DocumentWithTables(window.ConfigDocument(), window.incomingTable(),
                              window.outgoingTable())
        .produce();
}

// Processes events between polls, so timers and queued work of the window go on during the wait.
// The condition is tested before the clock, so one that already holds returns at once. A condition
// that is always false makes this a sleep with a live event loop, as the 400 ms and 60000 ms calls
// use it.
bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QApplication::processEvents();
        QThread::msleep(10);
    }
    return true;
}

// Own() depends on the folder and this process, not on the window, so windows started one after
// another in a test share one copy path.
class RecoveryTest : public WindowTest {
protected:
    fs::path Folder() const { return dir->path() / "recovery"; }
    void StartQuick() {
        StartOptions options{QString::fromStdString(ProgramPath().string()), {}};
        // A short delay keeps the tests quick: those that expect a copy poll for it, and those
        // that expect none wait for several delays.
        options.recoveryDelay = std::chrono::milliseconds(50);
        options.recoveryFolder = Folder();
        StartWith(std::move(options));
    }
    fs::path Own() const { return OwnRecoveryFile(Folder()); }
};

TEST_F(RecoveryTest, TheCopyFollowsTheChangesAndGoesWithThem) {
    StartQuick();
    OpenText(MakeConfigText(2, 1, 2));
    // 120 ms is more than two copy delays of 50 ms, and the event pass that follows lets a due
    // timer fire. A missing copy therefore means that none was written, not that the test looked
    // too early.
    QThread::msleep(120);
    QApplication::processEvents();
    EXPECT_FALSE(fs::exists(Own())) << "no changes, no copy";
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Own()); }, 5000));
    // That the file exists is not enough, as it could hold an earlier state; the wait ends when
    // its text equals the window's.
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto copy = ReadRecoveryCopy(Own());
            return copy && copy->text == WindowText(*w);
        },
        5000));
    // Saved: gone.
    prompts.answer(Ok);
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(fs::exists(Own()));
    // Changed again and dropped on purpose: gone too.
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("6"));
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Own()); }, 5000));
    // Answers the question about the unsaved changes that creating a new configuration brings up,
    // so they are dropped rather than saved.
    prompts.answer(No);
    Action("miCreateNew")->trigger();
    EXPECT_FALSE(fs::exists(Own()));
    EXPECT_EQ(prompts.unscripted, 0);
}

// Run only as the child of the next test: makes changes, waits until its
// copy holds them, says so and waits to be killed.
TEST_F(RecoveryTest, ChildMakesChangesAndWaitsToBeKilled) {
    const char* into = std::getenv(kChildDirVariable);
    if (into == nullptr) GTEST_SKIP() << "the child of AWindowKilledWithChangesIsOfferedThemBack";
    StartOptions options{QString::fromStdString(ProgramPath().string()), {}};
    options.recoveryDelay = std::chrono::milliseconds(50);
    // The folder belongs to the parent's temporary directory, so the copy outlives the killed
    // child and lies where the parent's own window will look for it.
    options.recoveryFolder = fs::path(into) / "recovery";
    StartWith(std::move(options));
    const fs::path file = fs::path(into) / "station.def";
    ats::test::writeFileBytes(file, MakeConfigText(3, 2, 3) + "[Billing]\r\nRate=5\r\n");
    prompts.answerDialog(QString::fromStdString(file.string()));
    Action("miOpen")->trigger();
    // Typed, added and disabled: several kinds of change at once.
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("77"));
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    QTest::mouseClick(Control<QToolButton>(in(), "btAddIN"), Qt::LeftButton);
    pc()->setCurrentIndex(1);
    ClickRow(Control<QListWidget>(out(), "lbMasksOut"), 1);
    Key(Qt::Key_Delete);
    Focus(Control<QListWidget>(out(), "lbNamesOut"));
    // Taken after the last focus change, when each edit has reached its table. With a 50 ms delay
    // a copy may be written between two edits, so the wait below asks for this exact text and not
    // just for a file.
    const std::string expected = WindowText(*w);
    const fs::path own = OwnRecoveryFile(fs::path(into) / "recovery");
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto copy = ReadRecoveryCopy(own);
            return copy && copy->text == expected;
        },
        10000));
    // The order matters: the parent kills the child once it sees "ready", so "expected" has to be
    // on disk before it.
    ats::test::writeFileBytes(fs::path(into) / "expected", expected);
    ats::test::writeFileBytes(fs::path(into) / "ready", w->currentFile().CurrentName);
    // Keeps the window running until the kill. If the parent never gets that far, the child ends
    // by itself after a minute.
    WaitFor([] { return false; }, 60000);
}

TEST_F(RecoveryTest, AWindowKilledWithChangesIsOfferedThemBack) {
    if (std::getenv(kChildDirVariable) != nullptr) GTEST_SKIP() << "in the child";
    const fs::path out = dir->path();
    // The child is this test program running the test above.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // Limits the child to the one test, which otherwise skips itself for lack of the variable.
    const std::string filter = "--gtest_filter=RecoveryTest.ChildMakesChangesAndWaitsToBeKilled";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildDirVariable) + "=" + out.string());
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    // The pointers refer to the strings held in env, so env must be complete before this loop: a
    // later push_back could move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The argument array takes pointers to writable characters, so the arguments are copied into
    // local strings that live through the spawn.
    std::string arg0 = self;
    std::string arg1 = filter;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // The result is kept and asserted only after the child has been killed and reaped, so a child
    // that never gets ready is not left running by an early return. The limit leaves room for the
    // child's start and its own 10 s wait for the copy.
    const bool ready = WaitFor([&] { return fs::exists(out / "ready"); }, 90000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(ready) << "the child never had its changes copied";
    // Proves that the child died of the signal. One that had ended by itself could have closed its
    // window in the ordinary way, which is not the case under test.
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string name = ats::test::readFileBytes(out / "ready");
    const std::string expected = ats::test::readFileBytes(out / "expected");

    StartOptions options{QString::fromStdString(ProgramPath().string()), {}};
    options.recoveryFolder = out / "recovery";
    // Queued before the start, because the question comes up while StartWith runs.
    prompts.answer(Yes);
    StartWith(std::move(options));
    ASSERT_EQ(MessagesAsked(), 1);
    EXPECT_TRUE(prompts.asked[0].message.text.startsWith(
        q("Восстановить несохранённые изменения «%1»?").arg(QString::fromStdString(name))))
        << prompts.asked[0].message.text.toStdString();
    EXPECT_EQ(w->currentFile().CurrentName, name);
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(WindowText(*w), expected);
    // Three entries of the opened file and the one added with btAddIN.
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 4);
    // Offered once: the next start finds only this window's own copy.
    w.reset();
    // The list of past prompts is emptied, so the count after the second start covers that start
    // alone.
    prompts.asked.clear();
    StartOptions again{QString::fromStdString(ProgramPath().string()), {}};
    again.recoveryFolder = out / "recovery";
    StartWith(std::move(again));
    EXPECT_EQ(MessagesAsked(), 0);
    EXPECT_EQ(prompts.unscripted, 0);
}

// A termination signal (a log-out, a kill) ends the window without asking
// anything, and its unsaved changes, not yet copied, are in the copy the
// next start offers; a window without changes leaves none.
TEST_F(RecoveryTest, ATerminationSignalEndsTheWindowWithItsChangesInTheCopy) {
    // A failed ASSERT returns from the test at once, so the default handlers are put back by a
    // destructor. Otherwise a later signal would still reach handlers tied to this test's window
    // and to its local variable.
    struct DefaultHandlers {
        ~DefaultHandlers() {
            for (const int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, SIG_DFL);
        }
    } restore;
    const struct {
        int sig;
        bool changed;
    } cases[] = {{SIGTERM, true}, {SIGHUP, true}, {SIGINT, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sig);
        // The window of the previous round goes first, so that it cannot write into the folder
        // after the folder has been removed.
        w.reset();
        std::error_code ignored;
        fs::remove_all(Folder(), ignored);
        StartOptions options{QString::fromStdString(ProgramPath().string()), {}};
        // No copy from the timer: only the signal can have written one.
        options.recoveryDelay = std::chrono::hours(1);
        options.recoveryFolder = Folder();
        StartWith(std::move(options));
        OpenText(MakeConfigText(2, 1, 2));
        if (c.changed) {
            Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
            Focus(Control<QListWidget>(in(), "lbNamesIn"));
        }
        ASSERT_EQ(w->Modified(), c.changed);
        ASSERT_FALSE(fs::exists(Own()));
        std::optional<int> ended;
        // The callback records the exit code instead of ending the process, so the window is still
        // there afterwards and its text can be compared with the copy.
        EndOnTerminationSignals(*w, [&ended](int code) { ended = code; });
        prompts.asked.clear();
        ASSERT_EQ(::raise(c.sig), 0);
        // The end is waited for with events running, as it need not have happened by the time
        // raise returns.
        ASSERT_TRUE(WaitFor([&] { return ended.has_value(); }, 5000));
        // The shell's convention for a process ended by a signal: SIGTERM, 15, gives 143, SIGHUP,
        // 1, gives 129 and SIGINT, 2, gives 130.
        EXPECT_EQ(*ended, 128 + c.sig);
        EXPECT_EQ(MessagesAsked(), 0);
        if (c.changed) {
            const auto copy = ReadRecoveryCopy(Own());
            ASSERT_TRUE(copy);
            EXPECT_EQ(copy->text, WindowText(*w));
        } else {
            EXPECT_FALSE(fs::exists(Own()));
        }
    }
    EXPECT_EQ(prompts.unscripted, 0);
}

// --- the copy's file ----------------------------------------------------

constexpr uid_t kStranger = 65534;

// What is at a path, without following a link there.
struct Node {
    // The defaults describe a path with nothing at it, and the defaulted comparison covers each
    // field. A single comparison of two nodes thus shows a change of kind, mode, owner or content.
    bool exists = false;
    bool link = false;
    bool regular = false;
    mode_t mode = 0;
    uid_t owner = 0;
    std::string content;
    bool operator==(const Node&) const = default;
};

Node NodeAt(const fs::path& path) {
    Node node;
    struct stat st {};
    // lstat describes a link itself, where stat would describe its target. A failure counts as
    // nothing being there.
    if (::lstat(path.c_str(), &st) != 0) return node;
    node.exists = true;
    node.link = S_ISLNK(st.st_mode);
    node.regular = S_ISREG(st.st_mode);
    // Keeps the permission bits together with setuid, setgid and sticky, and drops the bits for
    // the file's kind.
    node.mode = st.st_mode & 07777;
    node.owner = st.st_uid;
    // Content is read from regular files alone: a folder has no bytes to read, and opening a fifo
    // could block for want of a writer.
    if (node.regular) node.content = ats::test::readFileBytes(path);
    return node;
}

// The mode is set with chmod because the one given at creation passes through the umask. For 0777
// under a usual umask of 022 that would leave 0755, and the case would no longer be one of a
// folder open to others.
void MakeFolder(const fs::path& folder, mode_t mode, uid_t owner = ::geteuid()) {
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    ASSERT_EQ(::chown(folder.c_str(), owner, static_cast<gid_t>(-1)), 0);
}

void Plant(const fs::path& file, const std::string& bytes, mode_t mode, uid_t owner) {
    ats::test::writeFileBytes(file, bytes);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    // A group of -1 leaves the group unchanged, so only the owner differs from a file the user
    // made.
    ASSERT_EQ(::chown(file.c_str(), owner, static_cast<gid_t>(-1)), 0);
}

// Includes the zero byte and both line-break characters, so a reader that stops at a terminator or
// splits on lines would lose part of the field. The counter is an int because an eight-bit one
// would wrap after 255 and never end the loop.
std::string AllBytes() {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    return all;
}

// A copy with every field filled, of bytes a text or a name may hold.
RecoveryCopy FullCopy(const fs::path& file) {
    RecoveryCopy copy;
    copy.name = file.string();
    copy.database = "localhost/3051:/var/db/office\n.fdb";
    // The end of the text looks like headers of the copy's own format. A parser must go by the
    // recorded lengths to get past it; one that searched for headers would take these lines for
    // real ones.
    copy.text = "[Incoming_1]\r\nName=" + AllBytes() + "\r\n\r\nkind 4\ntext 9\n";
    GuardBase base;
    // The stamp is taken from the file as it is now, so the file must exist for the copy to have
    // one; Station() sees to that for its callers.
    base.file = GuardBase::File{file.string(), FileStamp::Of(file.string())};
    base.stored[{copy.database, "office"}] = TextHash("one");
    base.stored[{"/var/db/b.fdb", cp("офис ") + "\n"}] = TextHash("two");
    copy.base = std::move(base);
    copy.process = "0b5e1d2c-8f0a-4c53-9e1f-3a7d6b2c9e10 12345";
    return copy;
}

// Compares field by field so that a failure names the field that was lost. The two ASSERT lines
// come before the dereferences they guard: without a copy, or with a base on one side only, the
// function returns there.
void ExpectSameCopy(const std::optional<RecoveryCopy>& got, const RecoveryCopy& want) {
    ASSERT_TRUE(got);
    EXPECT_EQ(got->name, want.name);
    EXPECT_EQ(got->fromDatabase, want.fromDatabase);
    EXPECT_EQ(got->database, want.database);
    EXPECT_EQ(got->text, want.text);
    EXPECT_EQ(got->process, want.process);
    ASSERT_EQ(got->base.has_value(), want.base.has_value());
    if (want.base) {
        EXPECT_TRUE(*got->base == *want.base);
    }
}

class RecoveryCopyFile : public ::testing::Test {
protected:
    ats::test::TempDir dir;
    fs::path Station() {
        const fs::path file = dir.path() / "station.def";
        // Written on the first call only. Later calls leave the file alone, so a stamp taken by an
        // earlier FullCopy still describes it.
        if (!fs::exists(file)) ats::test::writeFileBytes(file, MakeConfigText(2, 1, 2));
        return file;
    }
};

TEST_F(RecoveryCopyFile, WhatTheSavesCompareWithComesBackWithTheText) {
    RecoveryCopy stamped = FullCopy(Station());
    // Makes sure this case really carries a stamp; without one it would test the same thing as the
    // next case, where the stamp is removed.
    ASSERT_TRUE(stamped.base->file->stamp);
    RecoveryCopy gone = FullCopy(Station());
    gone.fromDatabase = true;
    gone.base->file->stamp.reset();
    RecoveryCopy storedOnly = FullCopy(Station());
    storedOnly.base->file.reset();
    RecoveryCopy bare;  // a new configuration, read from nothing
    // An empty base is not the same as no base. It says that nothing was read, while a missing
    // one, as in the first format, leaves it unknown what was read; the round trip has to keep the
    // two apart.
    bare.base.emplace();
    const fs::path folder = dir.path() / "Recovery";
    for (const RecoveryCopy* copy : {&stamped, &gone, &storedOnly, &bare}) {
        SCOPED_TRACE(copy->name + (copy->fromDatabase ? " db" : " file"));
        ExpectSameCopy(ParseRecoveryCopy(ProduceRecoveryCopy(*copy)), *copy);
        // Each round writes to the same path, so from the second one on the copy replaces an
        // existing one. The first write also has to make the folder.
        WriteRecoveryCopy(OwnRecoveryFile(folder), *copy);
        ExpectSameCopy(ReadRecoveryCopy(OwnRecoveryFile(folder)), *copy);
    }
}

TEST_F(RecoveryCopyFile, ACopyOfTheFirstFormatIsReadWithoutABase) {
    // The 7 counts the six bytes of "/a.def" and a line break that belongs to the name. The next
    // line break is the separator, and the text runs from there to the end.
    const auto copy =
        ParseRecoveryCopy("ATSPELLAR-RECOVERY 1\nfile\n7\n/a.def\n\n[Incoming_1]\r\n");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, "/a.def\n");
    EXPECT_FALSE(copy->fromDatabase);
    EXPECT_EQ(copy->text, "[Incoming_1]\r\n");
    EXPECT_FALSE(copy->base);
}

TEST_F(RecoveryCopyFile, ACopyCutShortOrGarbledIsNoCopy) {
    const std::string whole = ProduceRecoveryCopy(FullCopy(Station()));
    ASSERT_TRUE(ParseRecoveryCopy(whole));
    // Tries each proper prefix, from the empty one to the copy without its last byte, so a cut
    // inside a header, a length or a value is refused like one between fields.
    for (std::size_t size = 0; size < whole.size(); ++size)
        EXPECT_FALSE(ParseRecoveryCopy(std::string_view(whole).substr(0, size))) << size;
    EXPECT_FALSE(ParseRecoveryCopy(whole + "x")) << "bytes after the text";
    struct Garble {
        const char* name;
        std::string from, to;
    };
    const std::string hash = TextHash("one").toHex().toStdString();
    // Each edit spoils one thing. "fili" is as long as "file", and the altered hash still has 32
    // characters, so the lengths recorded for them stay right and the values themselves must be
    // checked. A 9 put before the text's length turns 300, say, into 9300, far beyond the bytes
    // that are left.
    const Garble garbles[] = {
        {"unknown kind", "kind 4\nfile", "kind 4\nfili"},
        {"hash not hex", "stored-hash 32\n" + hash, "stored-hash 32\n" + hash.substr(1) + "g"},
        {"hash without its identifier", "stored-identifier", "stored-identifieR"},
        {"stamp with a field too few", "base-stamp ", "base-stamp-x "},
        {"length beyond the end", "text ", "text 9"},
    };
    for (const Garble& g : garbles) {
        std::string bad = whole;
        const std::size_t at = bad.find(g.from);
        // If the format changes and the piece is no longer found, the case fails here instead of
        // spoiling nothing.
        ASSERT_NE(at, std::string::npos) << g.name;
        bad.replace(at, g.from.size(), g.to);
        EXPECT_FALSE(ParseRecoveryCopy(bad)) << g.name;
    }
}

// A folder that is not the user's alone: nothing is taken from it, nothing
// written into it, and nothing about it changed.
struct UntrustedFolder {
    const char* name;
    // The exact wording expected both from RecoveryFolderProblem and, as the last part of the
    // message, from the window's warning.
    const char* reason;
    void (*make)(const fs::path& folder, const fs::path& elsewhere);
    /// Where the copies would really go.
    bool throughLink;
};

// Each case is wrong in a single respect, so the reason reported can be tied to it: the writable
// folders belong to the user, and the stranger's folder has mode 0700.
const UntrustedFolder kUntrustedFolders[] = {
    {"Link", "это ссылка, а не папка",
     [](const fs::path& folder, const fs::path& elsewhere) {
         // The link's target is a folder of the user's that others cannot write to, so being
         // reached through a link is the sole ground for refusal.
         MakeFolder(elsewhere, 0755);
         fs::create_directory_symlink(elsewhere, folder);
     },
     true},
    {"OpenToAll", "в неё могут писать другие пользователи (права 0777)",
     [](const fs::path& folder, const fs::path&) { MakeFolder(folder, 0777); }, false},
    {"GroupWritable", "в неё могут писать другие пользователи (права 0770)",
     [](const fs::path& folder, const fs::path&) { MakeFolder(folder, 0770); }, false},
    {"AStrangers", "она принадлежит другому пользователю (uid 65534)",
     [](const fs::path& folder, const fs::path&) { MakeFolder(folder, 0700, kStranger); }, false},
    {"AFile", "это не папка",
     [](const fs::path& folder, const fs::path&) {
         // The file belongs to the user and gets mode 0600, so its kind alone is wrong.
         ats::test::writeFileBytes(folder, "not a folder");
         ::chmod(folder.c_str(), 0600);
     },
     false},
};

void PrintTo(const UntrustedFolder& c, std::ostream* os) {
    *os << c.name;
}

class RecoveryFolderTrust : public RecoveryCopyFile,
                            public ::testing::WithParamInterface<UntrustedFolder> {};

TEST_P(RecoveryFolderTrust, IsRefusedAndLeftAsItIs) {
    const UntrustedFolder& c = GetParam();
    const fs::path folder = dir.path() / "Recovery";
    const fs::path elsewhere = dir.path() / "elsewhere";
    c.make(folder, elsewhere);
    // Snapshots are taken where the bytes would land. For the link case, looking at the folder's
    // own path would describe the link and miss a change in its target.
    const fs::path real = c.throughLink ? elsewhere : folder;
    // A copy a crashed window could have left there, naming the station.
    fs::path left;
    if (fs::is_directory(real)) {
        // The name is made for the folder under test, but the file is written through the real
        // path. The code then meets it as an entry of the refused folder. Where the path is a
        // plain file no copy can be planted, and an empty path marks that.
        left = GoneWindowsCopy(folder);
        ats::test::writeFileBytes(real / left.filename(), ProduceRecoveryCopy(FullCopy(Station())));
    }
    const Node before = NodeAt(real);
    const Node copyBefore = left.empty() ? Node{} : NodeAt(real / left.filename());

    EXPECT_EQ(RecoveryFolderProblem(folder), std::optional<std::string>(c.reason));
    EXPECT_TRUE(LeftRecoveryCopies(folder).empty());
    if (!left.empty()) {
        EXPECT_FALSE(ReadRecoveryCopy(left));
    }
    EXPECT_THROW(WriteRecoveryCopy(OwnRecoveryFile(folder), FullCopy(Station())),
                 UntrustedRecoveryFolder);
    // Removal has to respect the refusal too: the comparison below expects the planted copy to be
    // there still, unchanged.
    if (!left.empty()) RemoveRecoveryCopy(left);

    EXPECT_EQ(NodeAt(real), before) << "changed: the folder's mode, owner or kind";
    if (!left.empty()) {
        EXPECT_EQ(NodeAt(real / left.filename()), copyBefore);
    }
    if (fs::is_directory(real)) {
        std::size_t entries = 0;
        for (const auto& e : fs::directory_iterator(real)) entries += e.exists() ? 1 : 0;
        // The one entry is the planted copy; a second would be a new copy or a temporary file left
        // by the refused write.
        EXPECT_EQ(entries, 1u) << "something was written into it";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecoveryFolderTrust, ::testing::ValuesIn(kUntrustedFolders),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(RecoveryCopyFile, AMissingFolderIsMadeForTheUserAlone) {
    // Even a umask that would take the user's own write permission.
    const mode_t umaskBefore = ::umask(0277);
    // Three levels are missing, and each is made under the umask set above. With 0277 a folder
    // asked for as 0700 comes out as 0500, in which nothing can be created, and a file asked for
    // as 0600 comes out as 0400. The modes checked below hold only if they are set explicitly.
    const fs::path folder = dir.path() / "state" / "atspellar" / "Recovery";
    const RecoveryCopy copy = FullCopy(Station());
    // EXPECT rather than ASSERT, so that a failure still reaches the line that restores the umask,
    // which applies to the whole process.
    EXPECT_NO_THROW(WriteRecoveryCopy(OwnRecoveryFile(folder), copy));
    EXPECT_NO_THROW(WriteRecoveryCopy(OwnRecoveryFile(folder), copy)) << "a second time";
    ::umask(umaskBefore);
    EXPECT_EQ(NodeAt(folder).mode, 0700u);
    EXPECT_EQ(RecoveryFolderProblem(folder), std::nullopt);
    const Node written = NodeAt(OwnRecoveryFile(folder));
    EXPECT_TRUE(written.regular);
    EXPECT_EQ(written.mode, 0600u);
    EXPECT_EQ(written.content, ProduceRecoveryCopy(copy));
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(folder)) entries += e.exists() ? 1 : 0;
    EXPECT_EQ(entries, 1u) << "no temporary file stays behind";
}

// Whatever is planted at the window's own name is replaced by the copy, a new
// file of the user's with mode 0600; what a link there points to is untouched.
TEST_F(RecoveryCopyFile, ALinkOrAStrangersFileAtTheCopysNameIsReplaced) {
    const fs::path folder = dir.path() / "Recovery";
    MakeFolder(folder, 0700);
    const fs::path own = OwnRecoveryFile(folder);
    const fs::path target = dir.path() / "theirs.def";
    const RecoveryCopy copy = FullCopy(Station());
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link" : "a file");
        // Clears what the previous round left. On a link this removes the link and not the file it
        // points to.
        fs::remove(own);
        Node targetBefore;
        if (link) {
            Plant(target, "THEIRS", 0640, kStranger);
            targetBefore = NodeAt(target);
            fs::create_symlink(target, own);
        } else {
            Plant(own, "THEIRS", 0666, kStranger);
        }
        WriteRecoveryCopy(own, copy);
        const Node written = NodeAt(own);
        EXPECT_TRUE(written.regular);
        EXPECT_EQ(written.mode, 0600u);
        EXPECT_EQ(written.owner, ::geteuid());
        EXPECT_EQ(written.content, ProduceRecoveryCopy(copy));
        if (link) {
            // Compares content, mode and owner, so writing through the link would show, and so
            // would a chmod or chown that followed it.
            EXPECT_EQ(NodeAt(target), targetBefore);
        }
    }
}

TEST_F(RecoveryCopyFile, OnlyTheUsersOwnFilesAreLeftCopies) {
    const fs::path folder = dir.path() / "Recovery";
    MakeFolder(folder, 0700);
    const std::string bytes = ProduceRecoveryCopy(FullCopy(Station()));
    // Each call forks and reaps a child of its own to get a number, so the planted files bear the
    // numbers of different ended processes.
    const fs::path ours = GoneWindowsCopy(folder);
    Plant(ours, bytes, 0600, ::geteuid());
    const fs::path strangers = GoneWindowsCopy(folder);
    Plant(strangers, bytes, 0600, kStranger);
    // A valid copy of the user's own, so when the link to it is passed over, the reason is the
    // link and not what it leads to.
    const fs::path outside = dir.path() / "outside.recovery";
    Plant(outside, bytes, 0600, ::geteuid());
    const fs::path link = GoneWindowsCopy(folder);
    fs::create_symlink(outside, link);
    const fs::path fifo = GoneWindowsCopy(folder);
    // A plain open for reading would block here until a writer came, so the kind must be dealt
    // with before any read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Plant(OwnRecoveryFile(folder), bytes, 0600, ::geteuid());  // this window's, still running

    // Compares the whole list, so it also shows that this window's own copy and the file without a
    // copy's name are left out.
    EXPECT_EQ(LeftRecoveryCopies(folder), std::vector<fs::path>{ours});
    EXPECT_TRUE(ReadRecoveryCopy(ours));
    for (const fs::path& planted : {strangers, link, fifo})
        EXPECT_FALSE(ReadRecoveryCopy(planted)) << planted;
}

// A child of this process left in each state a window's process may be in
// when the next window starts: still running, ended but not yet collected
// by its parent (a zombie, as a window killed a moment ago is), collected.
enum class ChildState { Running, Zombie, Collected };

// Returns the child in the state asked for, or a negative number if the fork failed, which callers
// assert on. Each successful call needs a matching EndChild with the same state.
pid_t ChildIn(ChildState state) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Sleeps until a signal comes. The exit below it bypasses the exit handlers and static
        // destructors inherited from the test program.
        if (state == ChildState::Running) ::pause();
        ::_exit(0);
    }
    if (child < 0) return child;
    siginfo_t info{};
    // Waits for the end but leaves the child in the table: a zombie.
    if (state == ChildState::Zombie)
        ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    if (state == ChildState::Collected) ::waitpid(child, nullptr, 0);
    return child;
}

// A collected child is neither signalled nor waited for, as its number may already belong to
// another process. A zombie needs collecting only, a running child both.
void EndChild(pid_t child, ChildState state) {
    if (state == ChildState::Running) ::kill(child, SIGKILL);
    if (state != ChildState::Collected) ::waitpid(child, nullptr, 0);
}

// The copy records when its window's process started, so a number given to
// another process since (after a restart, say) does not hold the copy back;
// a copy that records no start is held back by any running process.
TEST_F(RecoveryCopyFile, ACopyIsLeftOnceItsProcessHasEndedCollectedOrNot) {
    const fs::path folder = dir.path() / "Recovery";
    MakeFolder(folder, 0700);
    // A collected child is paired with NotRecorded alone, since its start can no longer be looked
    // up once it has left the process table.
    enum class Start { NotRecorded, Its, Another };
    const struct {
        const char* name;
        ChildState state;
        Start start;
        bool left;
    } cases[] = {
        {"running", ChildState::Running, Start::Its, false},
        {"running, no start recorded", ChildState::Running, Start::NotRecorded, false},
        {"the number of another process now", ChildState::Running, Start::Another, true},
        {"a zombie", ChildState::Zombie, Start::Its, true},
        {"a zombie, no start recorded", ChildState::Zombie, Start::NotRecorded, true},
        {"collected", ChildState::Collected, Start::NotRecorded, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = ChildIn(c.state);
        ASSERT_GT(child, 0);
        RecoveryCopy copy = FullCopy(Station());
        copy.process.clear();
        if (c.start != Start::NotRecorded) {
            const std::optional<std::string> start = ProcessStart(child);
            ASSERT_TRUE(start);
            // Two processes must not share a start, or the record could not tell the copy's
            // process from a later one with its number.
            EXPECT_NE(start, ProcessStart(::getpid()));
            copy.process = *start;
            // One more digit makes the record differ from the start of the process that now has
            // the number, as if that number had been given out again.
            if (c.start == Start::Another) copy.process += "0";
        }
        const fs::path file = folder / ("atspellar-" + std::to_string(child) + ".recovery");
        Plant(file, ProduceRecoveryCopy(copy), 0600, ::geteuid());
        const std::vector<fs::path> left = LeftRecoveryCopies(folder);
        // Ended after the list was taken, since its state is what the listing judges, and before
        // the expectation, so that no child stays behind.
        EndChild(child, c.state);
        EXPECT_EQ(left, c.left ? std::vector<fs::path>{file} : std::vector<fs::path>{});
        // Leaves the folder empty for the next case, whose list is compared as a whole.
        fs::remove(file);
    }
}

// A window records its own start in its copy.
TEST_F(RecoveryCopyFile, AWindowsCopyRecordsItsProcesssStart) {
    OpenedConfiguration config;
    // Passes through the written form, so a start that was set but not stored would be noticed.
    const std::optional<RecoveryCopy> back =
        ParseRecoveryCopy(ProduceRecoveryCopy(RecoveryCopyOf(config, std::nullopt)));
    ASSERT_TRUE(back);
    ASSERT_TRUE(ProcessStart(::getpid()));
    EXPECT_EQ(back->process, *ProcessStart(::getpid()));
}

// --- restoring through the window ---------------------------------------

// What changed after the crash, and whether the first save must ask.
struct AfterTheCrash {
    const char* name;
    bool changed;
};

void PrintTo(const AfterTheCrash& c, std::ostream* os) {
    *os << c.name;
}

const AfterTheCrash kAfterTheCrash[] = {{"FileChanged", true}, {"FileAsItWas", false}};

// One test below uses this fixture through TEST_F and so has no parameter; the helpers here must
// not call GetParam().
class RestoredCopy : public RecoveryTest, public ::testing::WithParamInterface<AfterTheCrash> {
protected:
    // Types a 5 after in1's Nodes and leaves the field, as a person does.
    void TypeIntoNodes() {
        UserClick(Control<QLineEdit>(in(), "edNodesIn"));
        UserKey(Qt::Key_End);
        UserType("5");
        // Clicking the list takes the focus from the field, which stores the typed value; until
        // then the window's tables would not hold it.
        UserClickRow(Control<QListWidget>(in(), "lbNamesIn"), 0);
        ASSERT_TRUE(w->Modified());
    }
    // Waits until this window's copy holds what it shows.
    void WaitForTheCopy() {
        // The copy must be complete before it is turned into a crashed window's, because nothing
        // updates it afterwards.
        ASSERT_TRUE(WaitFor(
            [&] {
                const auto copy = ReadRecoveryCopy(Own());
                return copy && copy->text == WindowText(*w);
            },
            5000));
    }
    // A new window after the crash, answering "Да" to the restore.
    void StartAndRestore() {
        w.reset();
        prompts.asked.clear();
        prompts.answer(Yes);
        StartQuick();
        ASSERT_EQ(MessagesAsked(), 1);
        ASSERT_TRUE(
            prompts.asked[0].message.text.startsWith(q("Восстановить несохранённые изменения")));
        ASSERT_TRUE(w->Modified());
        // Forgets the restore question, so the tests can count the prompts of the save from zero.
        prompts.asked.clear();
    }
    QString ChangedQuestion(const fs::path& file) const {
        return q("Файл «%1» изменён на диске после открытия. Перезаписать?")
            .arg(QString::fromStdString(file.string()));
    }
};

TEST_P(RestoredCopy, TheFirstSaveAsksWhenTheFileChangedAfterTheCrash) {
    StartQuick();
    const fs::path file = OpenText(MakeConfigText(2, 1, 2));
    TypeIntoNodes();
    WaitForTheCopy();
    const std::string ours = WindowText(*w);
    // Renamed while the window still exists. When StartAndRestore destroys it, whatever it does to
    // its own copy's name no longer touches this one.
    LeaveAsCrashed(Own());
    // A colleague's save after the crash.
    const std::string theirs = MakeConfigText(3, 1, 3);
    if (GetParam().changed) ats::test::writeFileBytes(file, theirs);
    StartAndRestore();
    EXPECT_EQ(w->currentFile().CurrentName, file.string());
    EXPECT_EQ(WindowText(*w), ours);

    if (GetParam().changed) {
        // Refuses the overwrite: the colleague's text stays on disk and the restored changes stay
        // unsaved in the window.
        prompts.answer(No);
        UserKey(Qt::Key_S, Qt::ControlModifier);
        ASSERT_EQ(MessagesAsked(), 1);
        EXPECT_EQ(prompts.asked[0].message.text, ChangedQuestion(file));
        EXPECT_EQ(prompts.asked[0].message.icon, PromptIcon::Warning);
        EXPECT_EQ(ats::test::readFileBytes(file), theirs) << "overwritten";
        EXPECT_TRUE(w->Modified());
    } else {
        // Ok is for the message about the successful save. As exactly one message is expected, a
        // question about a changed file would fail the test.
        prompts.answer(Ok);
        UserKey(Qt::Key_S, Qt::ControlModifier);
        ASSERT_EQ(MessagesAsked(), 1);
        EXPECT_EQ(prompts.asked[0].message.text,
                  q("Файл \"%1\" сохранён успешно.").arg(QString::fromStdString(file.string())));
        EXPECT_EQ(ats::test::readFileBytes(file), ours);
        EXPECT_FALSE(w->Modified());
    }
    EXPECT_EQ(prompts.unscripted, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RestoredCopy, ::testing::ValuesIn(kAfterTheCrash),
                         [](const auto& p) { return std::string(p.param.name); });

// A copy from before copies recorded the file cannot tell whether the file
// changed: the first save over it asks as if it had.
TEST_F(RestoredCopy, ACopyOfTheFirstFormatAsksBeforeTheFirstSave) {
    const fs::path file = dir->path() / "station.def";
    ats::test::writeFileBytes(file, MakeConfigText(2, 1, 2));
    // Differs from the file's text, so the restored window can be told from one that opened the
    // file, and an unwanted save would show on disk.
    const std::string text = MakeConfigText(2, 1, 1);
    fs::create_directories(Folder());
    // The first format in order: the kind, the name's length in bytes, the name and then the text
    // up to the end, with nothing recorded about the file's state.
    ats::test::writeFileBytes(GoneWindowsCopy(Folder()), "ATSPELLAR-RECOVERY 1\nfile\n" +
                                                             std::to_string(file.string().size()) +
                                                             "\n" + file.string() + "\n" + text);
    StartAndRestore();
    EXPECT_EQ(WindowText(*w), text);
    prompts.answer(No);
    UserKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(MessagesAsked(), 1);
    EXPECT_EQ(prompts.asked[0].message.text, ChangedQuestion(file));
    EXPECT_EQ(ats::test::readFileBytes(file), MakeConfigText(2, 1, 2));
    EXPECT_EQ(prompts.unscripted, 0);
}

// Copies another user could have put there name any file; they are passed
// over without a word and left where they are.
TEST_F(RecoveryTest, ACopyThatIsNotTheUsersOwnIsNotOffered) {
    const fs::path victim = dir->path() / "root-only.def";
    Plant(victim, MakeConfigText(2, 1, 2), 0600, ::geteuid());
    MakeFolder(Folder(), 0700);
    RecoveryCopy planted;
    // The copy names an existing file of the user's but carries another text, so restoring and
    // saving it would show as a change of that file.
    planted.name = victim.string();
    planted.text = MakeConfigText(1, 1, 1);
    planted.base.emplace();
    const fs::path strangers = GoneWindowsCopy(Folder());
    Plant(strangers, ProduceRecoveryCopy(planted), 0600, kStranger);
    const fs::path outside = dir->path() / "outside.recovery";
    Plant(outside, ProduceRecoveryCopy(planted), 0600, ::geteuid());
    const fs::path link = GoneWindowsCopy(Folder());
    fs::create_symlink(outside, link);

    StartQuick();
    EXPECT_EQ(MessagesAsked(), 0);
    // An empty name and an unmodified window show that neither planted copy was taken up silently.
    EXPECT_TRUE(w->currentFile().CurrentName.empty());
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(ats::test::readFileBytes(victim), MakeConfigText(2, 1, 2));
    EXPECT_TRUE(fs::exists(strangers));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(prompts.unscripted, 0);
}

class UntrustedRecoveryFolderWindow : public RecoveryTest,
                                      public ::testing::WithParamInterface<UntrustedFolder> {};

TEST_P(UntrustedRecoveryFolderWindow, SaysSoOnceOffersNothingAndWritesNothingThere) {
    const UntrustedFolder& c = GetParam();
    const fs::path elsewhere = dir->path() / "elsewhere";
    c.make(Folder(), elsewhere);
    const fs::path real = c.throughLink ? elsewhere : Folder();
    const fs::path file = dir->path() / "c.def";
    ats::test::writeFileBytes(file, MakeConfigText(2, 1, 2));
    RecoveryCopy left;
    left.name = file.string();
    left.text = MakeConfigText(1, 1, 1);
    left.base.emplace();
    // The copy left there is valid and the user's own, so the folder alone must keep it from being
    // offered. Nothing is planted where the path is a plain file.
    if (fs::is_directory(real))
        ats::test::writeFileBytes(real / GoneWindowsCopy(Folder()).filename(),
                                  ProduceRecoveryCopy(left));
    const Node before = NodeAt(real);

    prompts.answer(Ok);
    StartQuick();
    ASSERT_EQ(MessagesAsked(), 1);
    const MessageRequest& warning = prompts.asked[0].message;
    EXPECT_EQ(warning.icon, PromptIcon::Warning);
    EXPECT_EQ(warning.text,
              q("Папка копий для восстановления «%1» не используется: %2.\r\n\r\nОставшиеся в "
                "ней копии не предлагаются, а несохранённые изменения этого окна на случай сбоя "
                "не копируются.")
                  .arg(QString::fromStdString(Folder().string()), q(c.reason)));
    EXPECT_TRUE(w->currentFile().CurrentName.empty());
    EXPECT_FALSE(w->Modified());

    // Changes go on for several copy delays without a copy or a word.
    OpenText(MakeConfigText(2, 1, 2));
    UserClick(Control<QLineEdit>(in(), "edNodesIn"));
    UserKey(Qt::Key_End);
    UserType("5");
    UserClickRow(Control<QListWidget>(in(), "lbNamesIn"), 0);
    ASSERT_TRUE(w->Modified());
    // Eight copy delays of 50 ms with events running: enough for a copy, or for a repeated
    // warning, to turn up.
    WaitFor([] { return false; }, 400);
    EXPECT_EQ(MessagesAsked(), 1);
    EXPECT_EQ(NodeAt(real), before) << "changed: the folder's mode, owner or kind";
    if (fs::is_directory(real)) {
        EXPECT_FALSE(fs::exists(real / Own().filename()));
    }
    EXPECT_EQ(prompts.unscripted, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UntrustedRecoveryFolderWindow,
                         ::testing::ValuesIn(kUntrustedFolders),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(RecoveryTest, TheWindowsCopyReplacesWhatIsPlantedAtItsName) {
    MakeFolder(Folder(), 0700);
    const fs::path target = dir->path() / "theirs.def";
    Plant(target, "THEIRS", 0640, kStranger);
    const Node targetBefore = NodeAt(target);
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link" : "a file");
        w.reset();
        StartQuick();
        OpenText(MakeConfigText(2, 1, 2));
        // Planted while the window runs: the open before it removed the
        // window's copy, and whatever held its name.
        if (link)
            fs::create_symlink(target, Own());
        else
            Plant(Own(), "THEIRS", 0666, kStranger);
        UserClick(Control<QLineEdit>(in(), "edNodesIn"));
        UserKey(Qt::Key_End);
        // Another digit in each round, so the two rounds wait for different texts.
        UserType(link ? "5" : "6");
        UserClickRow(Control<QListWidget>(in(), "lbNamesIn"), 0);
        // The planted link or foreign file does not count as a copy for ReadRecoveryCopy, so the
        // wait can end only once the window's own file has taken its place.
        ASSERT_TRUE(WaitFor(
            [&] {
                const auto copy = ReadRecoveryCopy(Own());
                return copy && copy->text == WindowText(*w);
            },
            5000));
        const Node written = NodeAt(Own());
        EXPECT_TRUE(written.regular);
        EXPECT_EQ(written.mode, 0600u);
        EXPECT_EQ(written.owner, ::geteuid());
        EXPECT_EQ(NodeAt(target), targetBefore);
        // Dropped with the changes: the next round plants afresh.
        prompts.answer(No);
        Action("miCreateNew")->trigger();
        // Goes by lstat, so a link left at the name would count as something there.
        EXPECT_FALSE(NodeAt(Own()).exists);
    }
    EXPECT_EQ(prompts.unscripted, 0);
}

// Killed and started again at once: the killed window is still a zombie
// (its parent, a shell or a session, has not collected it yet), and its
// copy is offered all the same.
TEST_F(RecoveryTest, TheCopyOfAWindowKilledAMomentAgoIsOffered) {
    MakeFolder(Folder(), 0700);
    const fs::path file = dir->path() / "station.def";
    ats::test::writeFileBytes(file, MakeConfigText(2, 1, 2));
    RecoveryCopy copy;
    copy.name = file.string();
    // Three entries against the file's two, so the count at the end tells the copy's text from the
    // file's. No process start is recorded, which leaves the child's number and state to decide.
    copy.text = MakeConfigText(3, 1, 3);
    const pid_t child = ChildIn(ChildState::Zombie);
    ASSERT_GT(child, 0);
    Plant(Folder() / ("atspellar-" + std::to_string(child) + ".recovery"),
          ProduceRecoveryCopy(copy), 0600, ::geteuid());
    prompts.answer(Yes);
    StartQuick();
    // Collected only after the start, so that the window meets a zombie, and before the
    // assertions, so that a failure does not leave it uncollected.
    EndChild(child, ChildState::Zombie);
    ASSERT_EQ(MessagesAsked(), 1);
    EXPECT_TRUE(
        prompts.asked[0].message.text.startsWith(q("Восстановить несохранённые изменения «%1»?")
                                                     .arg(QString::fromStdString(file.string()))));
    EXPECT_EQ(w->currentFile().CurrentName, file.string());
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 3);
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test
