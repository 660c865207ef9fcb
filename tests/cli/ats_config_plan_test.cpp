// plan, apply, confirm, pending and rollback over a real engine: embedded by
// bare path, and through the loopback server. What only a process shows (a
// wait for confirmation cut short by a signal, a process killed while it
// waits) runs the program itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "config/cp1251.h"
#include "db/firebird.h"
#include "db/sha256.h"
#include "fb_test_support.h"
#include "run_tool.h"
#include "support/required_release.h"
#include "support/run_process.h"
#include "support/tcp_proxy.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

using test::Arg;
using test::readFileBytes;
using test::runTool;
using test::TempDir;
using test::writeFileBytes;
using Clock = std::chrono::steady_clock;

// Small configurations that check finds nothing wrong with: one incoming
// and one outgoing direction; B adds an incoming direction and closes the
// route of the first; C renames the outgoing one.
const std::string kA =
    "[Incoming_1]\r\nName=a\r\n[Outgoing_1]\r\nName=o\r\nMasksCount=1\r\nMasks_1=[1](1-)\r\n";
// Against kA the plan counts this as incoming +1 and routes closed 1: mask 1 turns from [1](1-)
// into DISABLED. The outgoing direction itself still counts as unchanged.
const std::string kB =
    "[Incoming_1]\r\nName=a\r\n[Incoming_2]\r\nName=b\r\n[Outgoing_1]\r\nName=o\r\n"
    "MasksCount=2\r\nMasks_1=DISABLED\r\nMasks_2=[1](1-)\r\n";
// Differs from kA in one letter, Name=p, which is enough to give it another hash and so make it a
// third, distinct text for an office.
const std::string kC =
    "[Incoming_1]\r\nName=a\r\n[Outgoing_1]\r\nName=p\r\nMasksCount=1\r\nMasks_1=[1](1-)\r\n";

// A program started in the background with its standard output and error
// in files, for a test that confirms, signals or kills it while it waits.
class Background {
public:
    // Takes argv by value because execv wants writable char pointers: they point into this copy,
    // which lives until the child has replaced itself. Both files exist before the fork, so a test
    // may read them at once and finds them empty rather than absent.
    Background(std::vector<std::string> argv, const std::filesystem::path& dir)
        : out_(dir / "bg.out"), err_(dir / "bg.err") {
        writeFileBytes(out_, "");
        writeFileBytes(err_, "");
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        // execv finds the end of the list by this null pointer. It also takes raw[0] as a path and
        // does not search PATH, so callers give a full path.
        raw.push_back(nullptr);
        // The vector and the file names are ready by now, so the child only has to open, redirect
        // and exec. If the exec fails it leaves with 127 through _exit, which runs none of the
        // test process's exit handlers or buffered output.
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
    }
    // Lets a test leave early through a failed ASSERT without a program staying behind that still
    // holds the database.
    ~Background() {
        // A failed fork leaves pid_ at -1, and kill with -1 would reach every process the user may
        // signal, hence the check. A child already reaped by exitCode is skipped as well, since
        // its number may belong to another process by then.
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Two copies would both kill and reap the same child.
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // The number "apply N" names, once the program has printed it (at most
    // `limit` later); 0 when it did not.
    int applyId(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        // Only the output file is watched, not the process, so a program that ended without
        // printing its number costs the whole limit before 0 comes back.
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            const std::string text = readFileBytes(out_);
            const std::size_t end = text.find('\n');
            // rfind at position 0 asks whether the text starts with "apply ". The line end is
            // required too, or a half-written "apply 1" of "apply 12" would pass for the number;
            // with "apply 12\n" the end is at 8 and substr(6, 2) gives "12".
            if (text.rfind("apply ", 0) == 0 && end != std::string::npos)
                return std::stoi(text.substr(6, end - 6));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    // Waits until the whole text is on standard output (at most `limit`).
    bool printed(const std::string& what, std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            // The file is read again from its start each time, so text that arrives in several
            // pieces is still found.
            if (readFileBytes(out_).find(what) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Reaches this one process and none of its children, so a test that signals a script must have
    // the script's shell itself under pid_. Use it before exitCode, which reaps the child.
    void signal(int sig) { ::kill(pid_, sig); }
    // The exit code, or -1 when it did not end within `limit` (it is killed then).
    int exitCode(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        // Polls instead of blocking so that a program that hangs fails one test and does not stall
        // the run. The child is reaped here, so call it once per object.
        const auto until = Clock::now() + limit;
        int status = 0;
        // With WNOHANG, 0 means the child is still running; its pid comes back once it has ended.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() >= until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                status_ = status;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        status_ = status;
        // Follows the shell's convention for a process ended by a signal: SIGKILL is 9, so 128 + 9
        // = 137. A program that catches the signal and exits with such a code by itself gives the
        // same number.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string out() const { return readFileBytes(out_); }
    std::string err() const { return readFileBytes(err_); }

private:
    std::filesystem::path out_;
    std::filesystem::path err_;
    pid_t pid_ = -1;
    // Empty until the child has been reaped; that is how the destructor knows whether there is
    // still a process to end.
    std::optional<int> status_;
};

// Gives each test its own folder with a database, a folder of office files and a path for the
// plan. A test calls prepare first, as target_ is empty until then; after that tool, programArgs
// and attach all reach the same database with the login prepare chose.
class AtsConfigPlan : public ::testing::Test {
protected:
    // Only paths are settled here. The database is made in prepare, because how it is reached
    // differs from test to test.
    void SetUp() override {
        test::PrepareEmbeddedFirebird();
        db_ = (dir_ / "office.fdb").string();
        folder_ = dir_ / "offices";
        std::filesystem::create_directory(folder_);
        // The name matters: an apply without --message writes "по плану p.json" into the history,
        // and tests compare that text.
        plan_ = (dir_ / "p.json").string();
    }
    // Makes the database and points target_ and the login at it. Returns false only when a server
    // was asked for and none was found; the caller then skips its test.
    bool prepare(bool remote) {
        { auto db = test::CreateDatabaseAtRelease(db_, test::kRequiredRelease); }
        // The object that created the database has gone out of scope in the block above, so the
        // file is no longer held by it when the tool opens it.
        target_ = db_;
        if (!remote) return true;
        std::string whyNot;
        const auto server = test::FindLoopbackServer(whyNot);
        if (!server) return false;
        target_ = server->prefix + ":" + db_;
        // The same login is kept in two forms: user_ and password_ for the fixture's own
        // connections, login_ as options for the tool, which reads the password from a file.
        user_ = server->user;
        password_ = server->password;
        const std::string pw = (dir_ / "pw").string();
        writeFileBytes(pw, server->password + "\n");
        login_ = {"--user", server->user, "--password-file", pw};
        return true;
    }
    // The login goes after the command and its arguments; embedded, login_ is empty and the
    // command runs as given.
    test::ProcessResult tool(std::vector<std::string> args) {
        args.insert(args.end(), login_.begin(), login_.end());
        return runTool(args);
    }
    // The same command line for Background: the built program's full path in front, as execv needs
    // it, and the login at the end.
    std::vector<std::string> programArgs(std::vector<std::string> args) {
        args.insert(args.begin(), std::string(ATS_BIN_DIR) + "/ats-config");
        args.insert(args.end(), login_.begin(), login_.end());
        return args;
    }
    // Uses user_ and password_, not login_, so checks keep the fixture's rights even in a test
    // that gives the tool a weaker user.
    db::Database attach() { return db::Database::attach(target_, user_, password_); }
    // Opens a new connection for each query, so a check sees what has been committed and not what
    // the tool's own session would see. Several rows come back joined by line ends.
    std::string others(const std::string& sql, const std::vector<Arg>& args = {}) {
        auto db = attach();
        return test::QueryRows(db, sql, args);
    }
    // What is stored under the identifier (UTF-8) now, "<no row>" when nothing.
    std::string stored(const std::string& id) {
        // Identifiers are kept in CP1251 while the tests write them in UTF-8, so the key has to be
        // converted or "Офис 1" would match no row.
        return others("SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY = ?",
                      {Arg::str(cp1251::FromUtf8(id))});
    }
    std::string versions(const std::string& id) {
        // The count comes back as text. An office without history gives "0" and not "<no row>",
        // since COUNT yields a row in any case.
        return others("SELECT COUNT(*) FROM TB_OFFICE_VERSIONS WHERE PKEY = ?",
                      {Arg::str(cp1251::FromUtf8(id))});
    }
    // Stores through the tool and not by SQL, so the history grows as in real use: the first put
    // of an office makes version 1. A failed ASSERT in here ends only this helper; the test goes
    // on, marked as failed.
    void put(const std::string& id, const std::string& text) {
        const std::string file = (dir_ / "put.def").string();
        writeFileBytes(file, text);
        const auto r = tool({"db", "put", target_, id, file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Changes the folder only. The database learns of it through a plan and an apply, which lets a
    // test alter a file between the two.
    void file(const std::string& name, const std::string& text) {
        writeFileBytes(folder_ / name, text);
    }
    // Exit code 1 is the normal result here: it says there is something to change. 0 means nothing
    // to change and 2 that a file could not be planned, so tests assert 1 before they use plan_.
    test::ProcessResult plan() { return tool({"plan", target_, folder_.string(), "--out", plan_}); }
    // These two bodies are shared by an embedded test and one over the server, so both ways are
    // held to the same results.
    void newChangedUnchangedMissing();
    void confirmOrNot();

    TempDir dir_;
    std::string db_;
    std::filesystem::path folder_;
    std::string plan_;
    std::string target_;
    std::string user_ = test::kEmbeddedUser;
    std::string password_ = test::kEmbeddedPassword;
    // Stays empty for embedded use, where the tool needs no login options.
    std::vector<std::string> login_;
};

// Takes one office through each state a plan knows, then applies the plan, plans again and applies
// the first plan a second time. The steps build on each other: the later version numbers depend on
// the earlier stores.
void AtsConfigPlan::newChangedUnchangedMissing() {
    put("Офис 2", kA);
    put("Офис 3", kA);
    put("Офис 4", kA);
    file("Офис 1.def", kA);  // new
    file("Офис 2.def", kB);  // changed
    // A .cfg file counts as well as a .def one; the identifier is the name without the extension.
    file("Офис 3.cfg", kA);  // unchanged
    // Офис 4: stored, not in the folder
    file("readme.txt", "not a configuration");

    // Without --out nothing is written, the plan is only shown. The readme.txt in the folder must
    // turn up neither in the output nor as an error.
    auto r = tool({"plan", target_, folder_.string()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out,
              "new\tОфис 1\n"
              "changed\tОфис 2\tincoming +1 -0 ~0, outgoing +0 -0 ~0, routes opened 0, closed 1, "
              "changed 0\n"
              "unchanged\tОфис 3\n"
              "only-in-db\tОфис 4\tleft as it is\n");
    EXPECT_EQ(r.err, "");

    r = tool({"plan", target_, folder_.string(), "--out", plan_, "--json"});
    ASSERT_EQ(r.exitCode, 1) << r.err;
    // With --json the output is the plan file byte for byte, so a script may use either.
    EXPECT_EQ(r.out, readFileBytes(plan_));
    const auto json = nlohmann::json::parse(r.out);
    const auto& offices = json.at("offices");
    ASSERT_EQ(offices.size(), 4u);
    // base is the version the plan was made against, null for an office the database does not have
    // yet. An office found only in the database has a base but neither file nor text. The rows
    // stand in the order the plan lists them, as the loop pairs them by index.
    const struct {
        const char* id;
        const char* state;
        nlohmann::json base;
        const std::string* text;
        const char* file;
    } expected[] = {
        {"Офис 1", "new", nullptr, &kA, "Офис 1.def"},
        {"Офис 2", "changed", 1, &kB, "Офис 2.def"},
        {"Офис 3", "unchanged", 1, &kA, "Офис 3.cfg"},
        {"Офис 4", "only-in-db", 1, nullptr, nullptr},
    };
    for (std::size_t k = 0; k < offices.size(); ++k) {
        SCOPED_TRACE(expected[k].id);
        EXPECT_EQ(offices[k].at("id"), expected[k].id);
        EXPECT_EQ(offices[k].at("state"), expected[k].state);
        EXPECT_EQ(offices[k].at("base"), expected[k].base);
        if (expected[k].text == nullptr) {
            EXPECT_FALSE(offices[k].contains("file"));
            continue;
        }
        // This hash of the file's bytes is what ties the plan to the text it was made from; a file
        // edited later no longer fits it.
        EXPECT_EQ(offices[k].at("sha256"), db::Sha256Hex(*expected[k].text));
        EXPECT_EQ(offices[k].at("file"), (folder_ / expected[k].file).string());
    }
    EXPECT_EQ(offices[1].at("summary").at("incoming").at("added"), 1);
    EXPECT_EQ(offices[1].at("summary").at("routes").at("closed"), 1);

    r = tool({"apply", target_, plan_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Only the new and the changed office are stored. Офис 1 starts its history at 1, Офис 2 goes
    // from 1 to 2, and the unchanged Офис 3 gets no further version.
    EXPECT_EQ(r.out, "stored\tОфис 1\tversion 1\nstored\tОфис 2\tversion 2\n");
    EXPECT_EQ(stored("Офис 1"), kA);
    EXPECT_EQ(stored("Офис 2"), kB);
    EXPECT_EQ(stored("Офис 4"), kA);  // never deleted
    EXPECT_EQ(versions("Офис 3"), "1");
    // Without --message the history names the plan by its file name, not by its whole path.
    EXPECT_EQ(others("SELECT MESSAGE FROM TB_OFFICE_VERSIONS WHERE PKEY = ? AND VERSIONNO = 2",
                     {Arg::str(cp1251::FromUtf8("Офис 2"))}),
              cp1251::FromUtf8("по плану p.json"));
    EXPECT_EQ(others("SELECT DATAMODIFIED FROM TB_OFFICE_DATA WHERE PKEY = ?",
                     {Arg::str(cp1251::FromUtf8("Офис 1"))}),
              "1");

    // Now the folder and the database agree: only the office the folder
    // lacks is named, and it changes nothing.
    r = tool({"plan", target_, folder_.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "unchanged\tОфис 1\nunchanged\tОфис 2\nunchanged\tОфис 3\n"
              "only-in-db\tОфис 4\tleft as it is\n");

    // The plan applied once is stale: its bases are gone.
    r = tool({"apply", target_, plan_, "--message", "ещё раз"});
    // The plan says null for Офис 1, which now has version 1, and 1 for Офис 2, which now has
    // version 2. One such mismatch is enough for code 3, and the count below shows no third
    // version was added.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("\"Офис 1\" изменены после составления плана: в БД версия 1, а план "
                         "составлен, когда их в БД не было\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(versions("Офис 2"), "2");
}

TEST_F(AtsConfigPlan, NewChangedUnchangedAndMissingOfficesEmbedded) {
    ASSERT_TRUE(prepare(false));
    newChangedUnchangedMissing();
}

TEST_F(AtsConfigPlan, NewChangedUnchangedAndMissingOfficesOverTheServer) {
    // A machine without a loopback server skips the test instead of failing it; an embedded
    // prepare has no such excuse and is asserted.
    if (!prepare(true)) GTEST_SKIP() << "no loopback server";
    newChangedUnchangedMissing();
}

// A user of the server who may run the exchange's procedures and read the
// offices and their history, and nothing else, plans and applies: the stores
// go through the exchange's own store procedure, and the versions name that
// user.
TEST_F(AtsConfigPlan, AUserWhoMayOnlyStoreThroughTheProceduresAppliesOverTheServer) {
    if (!prepare(true)) GTEST_SKIP() << "no loopback server";
    // Stored with the fixture's own login, so "a" already has a version by another user when the
    // limited user adds the next one.
    put("a", kA);
    const test::ExchangeUser exchange(target_, user_, password_, "APPLY");
    const std::string& user = exchange.user();
    const std::string& password = exchange.password();
    // Grants reading only. Nothing here lets the user write to the tables directly, so a store
    // that bypassed the procedure would be refused.
    for (const char* table : {"TB_OFFICE_DATA", "TB_OFFICE_VERSIONS", "RDB$DATABASE"})
        exchange.asAdmin(std::string("GRANT SELECT ON ") + table + " TO USER " + user);
    const std::string pw = (dir_ / "user-pw").string();
    writeFileBytes(pw, password + "\n");
    // From here on the tool logs in as the limited user, while stored and others go on reading
    // with the fixture's login.
    login_ = {"--user", user, "--password-file", pw};
    file("a.def", kB);
    file("n.def", kC);
    ASSERT_EQ(plan().exitCode, 1);
    const auto r = tool({"apply", target_, plan_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(stored("a"), kB);
    EXPECT_EQ(stored("n"), kC);
    // Takes the newest version of each office: version 2 for "a", whose version 1 came from put,
    // and version 1 for "n". Hence two rows, both naming the limited user.
    EXPECT_EQ(others("SELECT DB_USER FROM TB_OFFICE_VERSIONS WHERE VERSIONNO = (SELECT "
                     "MAX(VERSIONNO) FROM TB_OFFICE_VERSIONS v WHERE v.PKEY = "
                     "TB_OFFICE_VERSIONS.PKEY) ORDER BY PKEY"),
              user + "\n" + user);
    // Without rights on the applies, the refusal says so in Russian and the
    // engine's line names the table.
    const auto pending = tool({"pending", target_});
    EXPECT_EQ(pending.exitCode, 1);
    // Searching at position 0 demands that the output starts with this text, so no raw engine
    // message may come before it.
    EXPECT_EQ(pending.err.rfind("ats-config pending: У пользователя БД нет права на это действие; "
                                "права даёт администратор БД (GRANT).\r\n",
                                0),
              0u)
        << pending.err;
    EXPECT_NE(pending.err.find("TB_APPLIES"), std::string::npos) << pending.err;
}

TEST_F(AtsConfigPlan, AFileThatCannotBePlannedIsAnErrorNamingIt) {
    ASSERT_TRUE(prepare(false));
    const std::string lossy = readFileBytes(test::fixturePath("config/check/dropped_key.def"));
    // The last file of each case is the one the error must name; of two files for one office that
    // is the second, x.def. The length 4 in the case with a zero byte is needed, as a plain
    // literal would end at that byte and give an empty file. Keep the case with the lossy text
    // last: the check after the loop uses the folder it leaves.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // the bad one last
        std::string message;
    } cases[] = {
        {"a name CP1251 cannot hold", {{"日本.def", kA}}, "имя файла не годится"},
        {"a name ending in a blank", {{"x .def", kA}}, "имя файла не годится"},
        {"a name longer than an identifier", {{std::string(51, 'x') + ".def", kA}}, "длиннее"},
        {"two files of one office", {{"x.cfg", kA}, {"x.def", kA}}, "тот же идентификатор"},
        {"not a configuration", {{"x.def", std::string("\0[a]", 4)}}, "не похож"},
        {"check finds it would lose data",
         {{"x.def", lossy}},
         "пропадёт часть настроек (ошибок: 4; первая: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        // A good file stands beside the bad one in each case: one bad file refuses the whole plan,
        // and the error must not mention the good one.
        file("good.def", kA);
        for (const auto& [name, text] : c.files) file(name, text);
        const std::string bad = (folder_ / c.files.back().first).string();
        const auto r = plan();
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("ats-config plan: " + bad + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("good.def"), std::string::npos) << r.err;
        // A refused plan leaves no file, so no later apply can pick up half a plan.
        EXPECT_FALSE(std::filesystem::exists(plan_));
    }
    // --force takes what only check refuses.
    const auto r = tool({"plan", target_, folder_.string(), "--force"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "new\tgood\nnew\tx\n");
}

TEST_F(AtsConfigPlan, AStalePlanStoresNothing) {
    ASSERT_TRUE(prepare(false));
    put("a", kA);
    put("b", kA);
    file("a.def", kB);
    file("b.def", kB);
    file("c.def", kB);
    ASSERT_EQ(plan().exitCode, 1);

    // Another store after the plan was made.
    put("b", kC);
    // The plan holds version 1 for b, the database now has 2. Only b is out of date, yet a and c
    // must stay untouched too, which the checks below show.
    auto r = tool({"apply", target_, plan_});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("настройки \"b\" изменены после составления плана: в БД версия 2, план "
                         "составлен от версии 1"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("ничего не сохранено"), std::string::npos) << r.err;
    EXPECT_EQ(stored("a"), kA);
    EXPECT_EQ(stored("c"), "<no row>");

    // A file changed after the plan was made.
    ASSERT_EQ(plan().exitCode, 1);
    // The plan just made took b's version 2 as its base, so the database agrees with it. The
    // edited file alone makes this one stale.
    file("c.def", kC);
    r = tool({"apply", target_, plan_});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("файл " + (folder_ / "c.def").string() +
                         " настроек \"c\" изменён после составления плана"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(stored("a"), kA);
    EXPECT_EQ(versions("a"), "1");
    EXPECT_EQ(stored("c"), "<no row>");

    // A file that is no plan.
    writeFileBytes(plan_, "{\"offices\": []}");
    r = tool({"apply", target_, plan_});
    // Valid JSON that is no plan gives 1 and not 3: code 3 is for a real plan that no longer fits.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("не план ats-config plan"), std::string::npos) << r.err;
}

// A file of the plan removed since, or made into something else: named
// with what became of it, and nothing stored.
TEST_F(AtsConfigPlan, AFileGoneSinceThePlanIsNamedAndNothingStored) {
    ASSERT_TRUE(prepare(false));
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> change;
        std::string message;
    } cases[] = {
        {"removed", [](const std::filesystem::path& f) { std::filesystem::remove(f); },
         " не найден: его не стало после составления плана\n"},
        {"a folder now",
         [](const std::filesystem::path& f) {
             // The file has to go first, since a folder cannot be created where a file of that
             // name stands.
             std::filesystem::remove(f);
             std::filesystem::create_directory(f);
         },
         " не читается: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new folder, as the one before left b.def missing or turned into
        // a folder. The database needs no reset, because no case stores anything.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        file("a.def", kA);
        file("b.def", kB);
        ASSERT_EQ(plan().exitCode, 1);
        c.change(folder_ / "b.def");
        const auto r = tool({"apply", target_, plan_});
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("ats-config apply: файл " + (folder_ / "b.def").string() +
                             " настроек \"b\"" + c.message),
                  std::string::npos)
            << r.err;
        // The file for a is intact and comes first, so it would be stored if files were looked at
        // one by one during the store.
        EXPECT_EQ(stored("a"), "<no row>");
    }
}

TEST_F(AtsConfigPlan, AnOfficeFailingInTheMiddleStoresNothing) {
    ASSERT_TRUE(prepare(false));
    put("a", kA);
    put("b", kA);
    put("c", kA);
    for (const char* id : {"a", "b", "c"}) file(std::string(id) + ".def", kB);
    ASSERT_EQ(plan().exitCode, 1);
    // Another session holds b: a's store is made, b's refused, and a's goes
    // with it.
    auto db = attach();
    db::Transaction holder(db);
    // The value does not matter, since it is rolled back. The uncommitted update is what keeps b's
    // row locked against the apply.
    db::ExecuteStatement(holder, "UPDATE TB_OFFICE_DATA SET DATAMODIFIED = 0 WHERE PKEY = 'b'");
    const auto r = tool({"apply", target_, plan_});
    // Released before the checks, so that the last apply finds b free.
    holder.rollback();
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("держит другой сеанс; ничего не сохранено"), std::string::npos) << r.err;
    for (const char* id : {"a", "b", "c"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(stored(id), kA);
        // The history is part of the same transaction: the version a's store had added is gone
        // again as well.
        EXPECT_EQ(versions(id), "1");
    }
    // Once b is free the same plan goes through.
    EXPECT_EQ(tool({"apply", target_, plan_}).exitCode, 0);
    EXPECT_EQ(stored("b"), kB);
}

// Versions through the whole run: a has 1 from put, 2 from the confirmed apply, 3 from the
// unconfirmed one and 4 when it is put back. n has 1, 2 and 3 in the same way, beginning with the
// first apply.
void AtsConfigPlan::confirmOrNot() {
    put("a", kA);
    file("a.def", kB);
    file("n.def", kC);  // a new office
    ASSERT_EQ(plan().exitCode, 1);

    // Confirmed in time: it stays.
    {
        Background apply(programArgs({"apply", target_, plan_, "--confirm-within", "20"}),
                         dir_.path());
        // The number is printed ahead of the stored lines, so it is known before the program
        // begins to wait.
        const int id = apply.applyId();
        ASSERT_GT(id, 0) << apply.err();
        // n is the last office of the plan; once its line is there, the one for a is there too.
        ASSERT_TRUE(apply.printed("stored\tn\tversion 1\n", std::chrono::seconds(20)))
            << apply.err();
        auto r = tool({"pending", target_});
        EXPECT_EQ(r.exitCode, 0);
        // The first column, up to the first tab, is the apply's number, the same one confirm and
        // rollback take.
        EXPECT_EQ(r.out.substr(0, r.out.find('\t')), std::to_string(id)) << r.out;
        EXPECT_NE(r.out.find("\twaiting\t"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\ta,n\tпо плану p.json\n"), std::string::npos) << r.out;
        r = tool({"confirm", target_, std::to_string(id)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "confirmed\n");
        EXPECT_EQ(apply.exitCode(), 0) << apply.err();
        EXPECT_EQ(apply.out(), "apply " + std::to_string(id) +
                                   "\nstored\ta\tversion 2\nstored\tn\tversion 1\nconfirmed\n");
        EXPECT_EQ(stored("a"), kB);
        EXPECT_EQ(tool({"pending", target_}).out, "");
        EXPECT_EQ(tool({"confirm", target_, std::to_string(id)}).out, "confirmed already\n");
        // A confirmation is final: rollback refuses that apply with 1 and leaves the stored text
        // alone.
        EXPECT_EQ(tool({"rollback", target_, std::to_string(id)}).exitCode, 1);
        EXPECT_EQ(stored("a"), kB);
    }

    // Not confirmed: the old versions come back as new ones, the new office
    // goes, and the exit code says so.
    file("a.def", kC);
    file("n.def", kA);
    ASSERT_EQ(plan().exitCode, 1);
    const auto start = Clock::now();
    auto r = tool({"apply", target_, plan_, "--confirm-within", "1"});
    // Guards against an apply that puts back without giving the confirmation its full time.
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(r.exitCode, 5) << r.err;
    // n was stored by the first apply, so here it is no longer new: its former text returns as
    // version 3 and the office is not removed.
    EXPECT_NE(r.out.find("restored\ta\tversion 4\nrestored\tn\tversion 3\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("не подтверждено за 1 с; настройки возвращены"), std::string::npos)
        << r.err;
    EXPECT_EQ(stored("a"), kB);
    EXPECT_EQ(stored("n"), kC);
    // The message carries the apply's number, cut out of the first output line: in "apply 2\n" the
    // line end is at 7, so substr(6, 1) gives "2".
    EXPECT_EQ(others("SELECT MESSAGE FROM TB_OFFICE_VERSIONS WHERE PKEY = 'a' AND VERSIONNO = 4"),
              cp1251::FromUtf8("возврат применения " + r.out.substr(6, r.out.find('\n') - 6) +
                               " (не подтверждено вовремя)"));
    EXPECT_EQ(tool({"pending", target_}).out, "");
}

TEST_F(AtsConfigPlan, ConfirmedInTimeStaysUnconfirmedGoesBackEmbedded) {
    ASSERT_TRUE(prepare(false));
    confirmOrNot();
}

TEST_F(AtsConfigPlan, ConfirmedInTimeStaysUnconfirmedGoesBackOverTheServer) {
    if (!prepare(true)) GTEST_SKIP() << "no loopback server";
    confirmOrNot();
}

TEST_F(AtsConfigPlan, ASignalWhileWaitingPutsBackAtOnce) {
    ASSERT_TRUE(prepare(false));
    put("a", kA);
    // The codes are 128 plus the signal's number: 128 + 2 = 130 for SIGINT and 128 + 15 = 143 for
    // SIGTERM. Each round finds kA stored, because the round before put it back.
    for (const auto& [sig, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(sig);
        file("a.def", sig == SIGINT ? kB : kC);
        ASSERT_EQ(plan().exitCode, 1);
        Background apply(programArgs({"apply", target_, plan_, "--confirm-within", "60"}),
                         dir_.path());
        ASSERT_GT(apply.applyId(), 0) << apply.err();
        ASSERT_TRUE(apply.printed("stored\ta\t", std::chrono::seconds(20))) << apply.err();
        EXPECT_NE(stored("a"), kA);
        // Leaves the program time to get from printing its last line into the wait, so the signal
        // meets the wait and not the store.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto start = Clock::now();
        apply.signal(sig);
        EXPECT_EQ(apply.exitCode(), code) << apply.err();
        // Far below the 60 seconds allowed for a confirmation, so the signal must have ended the
        // wait.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
        EXPECT_NE(apply.out().find("restored\ta\t"), std::string::npos) << apply.out();
        EXPECT_EQ(stored("a"), kA);
        EXPECT_EQ(tool({"pending", target_}).out, "");
    }
}

TEST_F(AtsConfigPlan, WaitAppliedWaitsForEveryOffice) {
    ASSERT_TRUE(prepare(false));
    put("a", kA);
    put("b", kA);
    file("a.def", kB);
    file("b.def", kB);
    ASSERT_EQ(plan().exitCode, 1);
    // The exchange takes a, never b: the wait ends after its time with 4.
    std::thread exchange([&] {
        // Gives the apply time to store first; the exchange could otherwise take the old state of
        // the office.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto db = attach();
        test::TakeAsTheExchange(db, "a");
    });
    auto r = tool({"apply", target_, plan_, "--wait-applied", "1"});
    // Joined before anything is checked: a thread object destroyed while still joinable ends the
    // whole test process.
    exchange.join();
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("станция не применила настройки \"b\" за 1 с"), std::string::npos)
        << r.err;
    // Running out of time here undoes nothing. Unlike --confirm-within, --wait-applied only
    // reports, and the new settings stay stored.
    EXPECT_EQ(stored("b"), kB);
    // Once both are taken it ends at once with 0.
    file("a.def", kC);
    file("b.def", kC);
    ASSERT_EQ(plan().exitCode, 1);
    std::thread both([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto db = attach();
        test::TakeAsTheExchange(db, "a");
        test::TakeAsTheExchange(db, "b");
    });
    // The limit is generous because a success returns as soon as both offices are taken.
    r = tool({"apply", target_, plan_, "--wait-applied", "20"});
    both.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// A signal during the store itself: the transaction is cancelled, or, when it
// had committed already, the apply is put back at once; either way every
// office ends as it was, none half-way.
TEST_F(AtsConfigPlan, ASignalDuringTheStoreLeavesNothingHalfStored) {
    ASSERT_TRUE(prepare(false));
    std::string big = kA;
    while (big.size() < 3'000'000) big += "; a comment line that makes the text large\r\n";
    // Eight offices of about 3 MB each make the store last long enough for a signal to arrive in
    // the middle of it.
    for (int k = 0; k < 8; ++k) {
        const std::string id = "o" + std::to_string(k);
        put(id, kA);
        file(id + ".def", big);
    }
    ASSERT_EQ(tool({"plan", target_, folder_.string(), "--out", plan_, "--force"}).exitCode, 1);
    Background apply(programArgs({"apply", target_, plan_, "--confirm-within", "60"}), dir_.path());
    ASSERT_GT(apply.applyId(), 0) << apply.err();
    // Sent as soon as the number is printed and without waiting for a stored line, since the test
    // is after the time before the commit.
    apply.signal(SIGTERM);
    EXPECT_EQ(apply.exitCode(), 143) << apply.err();
    // The first office sets the measure, as both outcomes are right: "1" if the transaction was
    // cancelled, "3" if it was committed as version 2 and put back as version 3. A mixture among
    // the offices would mean a half-done apply.
    const std::string first = versions("o0");
    for (int k = 0; k < 8; ++k) {
        const std::string id = "o" + std::to_string(k);
        SCOPED_TRACE(id);
        EXPECT_EQ(stored(id), kA);
        // Stored and put back, or never stored: the same for every office.
        EXPECT_EQ(versions(id), first);
    }
    EXPECT_EQ(tool({"pending", target_}).out, "");
}

// The link to the server breaks while the apply waits: no confirmation can
// reach the wait any more, so it puts back at once over a new connection.
TEST_F(AtsConfigPlan, ALinkLostWhileWaitingPutsBackOverANewConnection) {
    if (!prepare(true)) GTEST_SKIP() << "no loopback server";
    // The target has the form host/port:path, so the part before the first colon is the server and
    // the number after the slash its port.
    const std::string prefix = target_.substr(0, target_.find(':'));
    const int port = std::stoi(prefix.substr(prefix.find('/') + 1));
    test::TcpProxy proxy("127.0.0.1", port);
    // Only the waiting apply goes through the proxy. The fixture's own tool calls and queries keep
    // using target_ and are not touched by the cut.
    const std::string viaProxy = "127.0.0.1/" + std::to_string(proxy.port()) + ":" + db_;
    put("a", kA);
    file("a.def", kB);
    ASSERT_EQ(plan().exitCode, 1);
    Background apply(programArgs({"apply", viaProxy, plan_, "--confirm-within", "60"}),
                     dir_.path());
    ASSERT_GT(apply.applyId(), 0) << apply.err();
    ASSERT_TRUE(apply.printed("stored\ta\t", std::chrono::seconds(20))) << apply.err();
    EXPECT_EQ(stored("a"), kB);
    const auto start = Clock::now();
    proxy.cut();
    EXPECT_EQ(apply.exitCode(), 5) << apply.err();
    // The apply allows 60 seconds, so ending within 10 shows that it did not sit out its time on a
    // dead link.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(apply.err().find("ожидание подтверждения прервано ошибкой БД"), std::string::npos)
        << apply.err();
    EXPECT_EQ(stored("a"), kA);
    EXPECT_EQ(tool({"pending", target_}).out, "");
}

TEST_F(AtsConfigPlan, AnApplyKilledWhileWaitingStaysPendingUntilRolledBack) {
    ASSERT_TRUE(prepare(false));
    put("a", kA);
    put("b", kA);
    file("a.def", kB);
    file("b.def", kB);
    ASSERT_EQ(plan().exitCode, 1);
    // Declared outside the block because the number is needed after the program is gone.
    int id = 0;
    {
        Background apply(programArgs({"apply", target_, plan_, "--confirm-within", "1"}),
                         dir_.path());
        id = apply.applyId();
        ASSERT_GT(id, 0) << apply.err();
        ASSERT_TRUE(apply.printed("stored\tb\t", std::chrono::seconds(20))) << apply.err();
        // SIGKILL cannot be caught, so the program has no chance to put anything back; what is
        // left is what it committed before it waited.
        apply.signal(SIGKILL);
        EXPECT_EQ(apply.exitCode(), 128 + SIGKILL);
    }
    EXPECT_EQ(stored("a"), kB);
    // Its time passes with nobody to put it back: it is listed as overdue,
    // and a confirmation comes too late.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    auto r = tool({"pending", target_, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto rows = nlohmann::json::parse(r.out);
    ASSERT_EQ(rows.size(), 1u) << r.out;
    EXPECT_EQ(rows[0].at("apply"), id);
    EXPECT_EQ(rows[0].at("state"), "overdue");
    EXPECT_EQ(rows[0].at("offices").size(), 2u);
    // The apply's record holds both versions of each office, so another process can later undo it:
    // before says what to restore, after lets it tell whether somebody stored since.
    EXPECT_EQ(rows[0].at("offices")[0].at("before"), 1);
    EXPECT_EQ(rows[0].at("offices")[0].at("after"), 2);
    r = tool({"confirm", target_, std::to_string(id)});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("срок подтверждения прошёл"), std::string::npos) << r.err;

    // Meanwhile somebody stored b again: the put-back leaves it alone.
    put("b", kC);
    r = tool({"rollback", target_, std::to_string(id)});
    // Code 3 although a was restored: the rollback was only partly possible. b stands at version 3
    // where the apply made 2, so putting it back would destroy the newer store.
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(r.out, "restored\ta\tversion 3\n");
    EXPECT_NE(r.err.find("настройки \"b\" сохранены снова после применения (версия 3, применение "
                         "сделало версию 2): оставлены как есть"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(stored("a"), kA);
    EXPECT_EQ(stored("b"), kC);
    // An apply put back only in part is settled all the same: it leaves the list, and a second
    // rollback is refused.
    EXPECT_EQ(tool({"pending", target_}).out, "");
    r = tool({"rollback", target_, std::to_string(id)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("уже возвращено"), std::string::npos) << r.err;
    r = tool({"rollback", target_, "999"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("применения 999 в БД нет"), std::string::npos) << r.err;
}

// The same rule as for the rollback command, but met by the waiting program itself when its time
// runs out.
TEST_F(AtsConfigPlan, AWaitingPutBackMeetingANewerStoreLeavesItAlone) {
    ASSERT_TRUE(prepare(false));
    put("a", kA);
    put("b", kA);
    file("a.def", kB);
    file("b.def", kB);
    ASSERT_EQ(plan().exitCode, 1);
    Background apply(programArgs({"apply", target_, plan_, "--confirm-within", "2"}), dir_.path());
    ASSERT_GT(apply.applyId(), 0) << apply.err();
    ASSERT_TRUE(apply.printed("stored\tb\t", std::chrono::seconds(20))) << apply.err();
    // Has to land within the 2 seconds of the wait. It makes a's version 3, while the apply had
    // made version 2.
    put("a", kC);
    // Code 3 takes the place of the usual 5 for an unconfirmed apply, because not every office
    // could be put back.
    EXPECT_EQ(apply.exitCode(), 3) << apply.err();
    EXPECT_NE(apply.err().find("настройки \"a\" сохранены снова после применения"),
              std::string::npos)
        << apply.err();
    EXPECT_EQ(stored("a"), kC);
    EXPECT_EQ(stored("b"), kA);
}

// The README's rollout script, taken from the README as it stands and run by
// the shell with the built tool first on PATH: it plans, shows, asks, and
// applies waiting for a confirmation, which comes from "another terminal".
TEST_F(AtsConfigPlan, TheReadmeScriptPlansShowsAndApplies) {
    ASSERT_TRUE(prepare(false));
    const std::string readme = readFileBytes(std::filesystem::path(ATS_SOURCE_DIR) / "README.md");
    const std::string head = "```sh\n#!/bin/sh\n# rollout.sh DB DIR";
    const std::size_t start = readme.find(head);
    ASSERT_NE(start, std::string::npos) << "the README has no rollout script";
    // Searched from behind the head, so that the fence found is the closing one and not the
    // opening one.
    const std::size_t end = readme.find("```\n", start + head.size());
    ASSERT_NE(end, std::string::npos);
    const std::string script = (dir_ / "rollout.sh").string();
    // Skips the 6 characters of the opening fence line, "```sh" and its line end, so the script
    // begins with its #! line.
    writeFileBytes(script, readme.substr(start + 6, end - start - 6));

    put("a", kA);
    file("a.def", kB);
    file("b.def", kC);
    const std::string path = std::string(ATS_BIN_DIR) + ":" + ::getenv("PATH");
    // Background does no PATH search, so env is named by its full path; it sets the variables and
    // then finds sh. The answer reaches the script's question through the pipe.
    const auto run = [&](const std::string& answer, const std::string& within) {
        return std::vector<std::string>{
            "/usr/bin/env",
            "PATH=" + path,
            "CONFIRM_WITHIN=" + within,
            "sh",
            "-c",
            "echo " + answer + " | sh " + script + " " + target_ + " " + folder_.string()};
    };
    // Declined: nothing stored.
    {
        Background rollout(run("n", "30"), dir_.path());
        EXPECT_EQ(rollout.exitCode(), 1) << rollout.err();
        EXPECT_NE(rollout.out().find("changed\ta\tincoming +1"), std::string::npos)
            << rollout.out();
        EXPECT_NE(rollout.out().find("new\tb\n"), std::string::npos) << rollout.out();
        EXPECT_EQ(stored("a"), kA);
    }
    // Agreed and confirmed from another terminal.
    {
        Background rollout(run("y", "30"), dir_.path());
        ASSERT_TRUE(rollout.printed("stored\tb\tversion 1\n", std::chrono::seconds(20)))
            << rollout.out() << rollout.err();
        const std::string out = rollout.out();
        // applyId is no use here, as the plan's lines come before the apply's. "\napply " has 7
        // characters: if it starts at 40, the number starts at 47, and with the line end at 49 its
        // length is 49 - 40 - 7 = 2.
        const std::size_t at = out.find("\napply ");
        ASSERT_NE(at, std::string::npos) << out;
        const std::string id = out.substr(at + 7, out.find('\n', at + 1) - at - 7);
        EXPECT_EQ(tool({"confirm", target_, id}).exitCode, 0);
        EXPECT_EQ(rollout.exitCode(), 0) << rollout.err();
        EXPECT_EQ(stored("a"), kB);
        EXPECT_EQ(stored("b"), kC);
    }
    // Now nothing is left to change.
    Background again(run("y", "30"), dir_.path());
    // With nothing to change the script ends with 0, whatever answer is waiting in the pipe.
    EXPECT_EQ(again.exitCode(), 0) << again.err();
    EXPECT_NE(again.out().find("nothing to change"), std::string::npos) << again.out();
}

// Ctrl+C or a kill while the README's script asks ends it with the signal's
// code, and the plan it wrote into the temporary folder goes with it: the
// shell runs no EXIT trap when a signal ends it, only when it exits.
TEST_F(AtsConfigPlan, TheReadmeScriptEndedAtItsQuestionLeavesNoPlanBehind) {
    ASSERT_TRUE(prepare(false));
    const std::string readme = readFileBytes(std::filesystem::path(ATS_SOURCE_DIR) / "README.md");
    const std::string head = "```sh\n#!/bin/sh\n# rollout.sh DB DIR";
    const std::size_t start = readme.find(head);
    ASSERT_NE(start, std::string::npos) << "the README has no rollout script";
    const std::size_t end = readme.find("```\n", start + head.size());
    ASSERT_NE(end, std::string::npos);
    const std::string script = (dir_ / "rollout.sh").string();
    writeFileBytes(script, readme.substr(start + 6, end - start - 6));
    file("a.def", kA);
    // The answer never comes: the script's standard input stays open.
    const std::string answer = (dir_ / "answer").string();
    ASSERT_EQ(::mkfifo(answer.c_str(), 0600), 0);
    // Opened for both reading and writing, so on Linux this call does not wait for a partner. As
    // the test then holds a writing end, the script's own open goes through and its read neither
    // gets data nor sees an end of file.
    const int keepOpen = ::open(answer.c_str(), O_RDWR);
    ASSERT_GE(keepOpen, 0);
    const std::filesystem::path tmp = dir_ / "tmp";
    const std::string path = std::string(ATS_BIN_DIR) + ":" + ::getenv("PATH");
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        // A new empty folder for each signal; it is passed as TMPDIR, so whatever lies in it was
        // put there by this run.
        std::filesystem::create_directory(tmp);
        // exec makes the script's shell take the place of the one started with -c, and env does
        // likewise, so pid_ is the script itself and the signal goes straight to it.
        Background rollout(
            {"/usr/bin/env", "PATH=" + path, "TMPDIR=" + tmp.string(), "sh", "-c",
             "exec sh " + script + " " + target_ + " " + folder_.string() + " < " + answer},
            dir_.path());
        ASSERT_TRUE(rollout.printed("Store these offices? [y/N] ", std::chrono::seconds(20)))
            << rollout.out() << rollout.err();
        // Without this check the empty folder at the end would prove nothing, as the plan might
        // have been written elsewhere.
        EXPECT_FALSE(std::filesystem::is_empty(tmp));  // the plan, while it asks
        rollout.signal(sig);
        EXPECT_EQ(rollout.exitCode(), 128 + sig) << rollout.err();
        EXPECT_TRUE(std::filesystem::is_empty(tmp));
        EXPECT_EQ(stored("a"), "<no row>");
        std::filesystem::remove_all(tmp);
    }
    ::close(keepOpen);
}

// Calls runTool directly and so without login options: each refusal must come from the arguments
// alone. The names x.fdb and p.json stand for nothing that exists here.
TEST_F(AtsConfigPlan, WrongUsageIsRefusedBeforeAnythingIsAsked) {
    ASSERT_TRUE(prepare(false));
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"plan", "x.fdb"}, "plan takes DB DIR"},
        {{"apply", "x.fdb", "p.json", "--wait-applied", "1", "--confirm-within", "1"},
         "--wait-applied and --confirm-within exclude each other"},
        {{"apply", "x.fdb", "p.json", "--confirm-within", "0"}, "at least 1"},
        {{"confirm", "x.fdb", "abc"}, "confirm APPLY-ID takes a whole number"},
        {{"pending", "x.fdb", "--out", "p"}, "unknown option --out"},
        {{"rollback", "x.fdb"}, "rollback takes DB APPLY-ID"},
    };
    for (const auto& c : cases) {
        const auto r = runTool(c.args);
        // Code 2 marks wrong usage, apart from the 1 and 3 that an apply, confirm or rollback
        // gives after looking at its plan or database.
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace ats
