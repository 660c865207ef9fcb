/*
 * Gives the tests real Firebird databases, short ways to query them, and servers and users to
 * connect with. A database at a given release is copied from a schema file in the build tree,
 * which is built by running the release scripts from 0 upwards when no usable one is there. Test
 * processes share that file under a file lock, while each test works on its own copy. The query
 * helpers open a transaction, commit it and return the result as text, so a test can compare plain
 * strings. Server logins come from small files in a server's folder, either a shared one named by
 * the environment or one started by the test.
 */
#include "fb_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "db/sql_script.h"
#include "support/temp_dir.h"

namespace ats::test {

namespace fs = std::filesystem;

// Has to run before the engine is first used in the process, since the engine takes its lock
// folder from FIREBIRD_LOCK. A value set from outside is kept. call_once lets concurrent callers
// wait until the variable is in place.
void PrepareEmbeddedFirebird() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("FIREBIRD_LOCK") != nullptr) {
            return;
        }
        // The user id in the name gives each user a lock folder of their own under the shared
        // temporary folder.
        const fs::path lockDir =
            fs::temp_directory_path() / ("ats-firebird-lock-" + std::to_string(getuid()));
        fs::create_directories(lockDir);
        ::chmod(lockDir.c_str(), 0700);
        ::setenv("FIREBIRD_LOCK", lockDir.c_str(), 0);
    });
}

// The connection handed back is a new attachment to the finished file, not the one that created
// it.
db::Database CreateEmbeddedDatabase(const fs::path& file) {
    PrepareEmbeddedFirebird();
    db::Database created = db::Database::create(file.string(), kEmbeddedUser, kEmbeddedPassword);
    created.detach();
    return db::Database::attach(file.string(), kEmbeddedUser, kEmbeddedPassword);
}

// Each statement is committed on its own, because Firebird makes a new table or procedure usable
// to later statements at commit. A failure therefore leaves the earlier statements of the script
// in place.
void RunReleaseScript(db::Database& database, int release) {
    const std::string text = db::ScriptTextForRelease(release);
    if (text.empty()) {
        throw std::runtime_error("no script " + std::to_string(release));
    }
    int number = 0;
    for (const std::string& statement : db::SplitSqlStatements(text)) {
        ++number;
        try {
            // Thrown inside the try, so that an empty statement is reported with its number like
            // any other failure.
            if (statement.empty()) {
                throw std::runtime_error("empty statement");
            }
            db::Transaction transaction(database);
            db::ExecuteStatement(transaction, statement);
            transaction.commit();
        } catch (const std::exception& error) {
            // The third statement of script 2 is reported as "SQL2 statement 3 failed:", followed
            // by the engine's text and the statement itself.
            throw std::runtime_error("SQL" + std::to_string(release) + " statement " +
                                     std::to_string(number) + " failed: " + error.what() + "\n" +
                                     statement);
        }
    }
}

namespace {

// Closes the file descriptor of an flock'ed lock file.
class LockFile {
public:
    // Waits until any other holder lets go. The lock belongs to the open descriptor, so the kernel
    // drops it even if the process dies; the file itself stays.
    explicit LockFile(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT, 0600)) {
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
            throw std::runtime_error("cannot lock " + file.string());
        }
    }
    ~LockFile() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

private:
    int fd_;
};

// Built schemas are kept in the build tree, keyed by the script texts, so that the test
// processes that ctest starts one per test share one build instead of repeating it.
fs::path schemaCacheFile(int release) {
    // Part of the hashed text, so changing this string gives every schema a new file name and
    // forces a rebuild even when the scripts are the same.
    std::string scripts = "layout 1";
    // All scripts up to the release count: an edit to script 0 renames the files of every later
    // release too.
    for (int i = 0; i <= release; ++i) {
        scripts += db::ScriptTextForRelease(i);
    }
    const fs::path dir = fs::path(ATS_BIN_DIR).parent_path() / "db-test-cache";
    fs::create_directories(dir);
    return dir / ("release" + std::to_string(release) + "-" +
                  std::to_string(std::hash<std::string>{}(scripts)) + ".fdb");
}

// A file counts when it opens and its DBRELEASE equals the release asked for. A missing row or a
// NULL comes back as no value, which equals no number, and any exception means a rebuild rather
// than a failed test.
bool usableCache(const fs::path& file, int release) {
    if (!fs::exists(file)) {
        return false;
    }
    try {
        db::Database database =
            db::Database::attach(file.string(), kEmbeddedUser, kEmbeddedPassword);
        return QueryText(database,
                         "SELECT MINVALUE FROM DBOPTIONS WHERE OPTIONNAME = 'DBRELEASE'") ==
               std::to_string(release);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// The lock covers the check, the build and the copy, so one process builds while the others wait
// and then find the file ready. The caller's connection is to its own copy and is opened after the
// lock is released.
db::Database CreateDatabaseAtRelease(const fs::path& file, int release) {
    PrepareEmbeddedFirebird();
    const fs::path cached = schemaCacheFile(release);
    {
        LockFile lock(cached.string() + ".lock");
        if (!usableCache(cached, release)) {
            // Built under another name, so that an interrupted build is not taken for a finished
            // schema. What such a build left behind is removed first.
            const fs::path building = cached.string() + ".building";
            fs::remove(building);
            {
                db::Database database = CreateEmbeddedDatabase(building);
                for (int i = 0; i <= release; ++i) {
                    RunReleaseScript(database, i);
                }
                // Detached before the rename, so that no connection still has the file open under
                // its old name.
                database.detach();
            }
            fs::rename(building, cached);
            // Schemas of earlier script texts are of no further use.
            const std::string prefix = "release" + std::to_string(release) + "-";
            // The dash in the prefix matters: "release1-" does not match the files of release 10.
            for (const auto& entry : fs::directory_iterator(cached.parent_path())) {
                const std::string name = entry.path().filename().string();
                // The second test spares the current schema and the files whose names extend its
                // own, such as its lock file.
                if (name.rfind(prefix, 0) == 0 && name.rfind(cached.filename().string(), 0) != 0) {
                    // A file that cannot be removed is left alone; the clean-up must not fail the
                    // test.
                    std::error_code ignored;
                    fs::remove(entry.path(), ignored);
                }
            }
        }
        fs::copy_file(cached, file, fs::copy_options::overwrite_existing);
    }
    return db::Database::attach(file.string(), kEmbeddedUser, kEmbeddedPassword);
}

namespace {

// A file that cannot be read gives an empty string, which FindLoopbackServer takes as no server.
std::string readFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

// Returns nothing and puts the reason in whyNot, which callers can show when they skip a test. The
// three files are read, but no connection is tried here.
std::optional<LoopbackServer> FindLoopbackServer(std::string& whyNot) {
    const char* dir = std::getenv("ATS_FB_TEST_DIR");
    if (dir == nullptr || *dir == '\0') {
        whyNot =
            "ATS_FB_TEST_DIR is not set: start scripts/firebird-test-server.sh start DIR and "
            "export "
            "ATS_FB_TEST_DIR=DIR (test.sh does both)";
        return std::nullopt;
    }
    LoopbackServer server{readFirstLine(fs::path(dir) / "prefix"),
                          readFirstLine(fs::path(dir) / "user"),
                          readFirstLine(fs::path(dir) / "password")};
    if (server.prefix.empty() || server.user.empty() || server.password.empty()) {
        whyNot = std::string("no running test server described in ") + dir;
        return std::nullopt;
    }
    return server;
}

// Gives the first column of the first row. No row and a NULL both come back as no value; QueryRows
// tells them apart.
std::optional<std::string> QueryText(db::Database& database, const std::string& sql) {
    db::Transaction transaction(database);
    db::Statement statement(transaction, sql);
    statement.execute();
    std::optional<std::string> value;
    if (statement.fetch() && !statement.isNull(0)) {
        value = statement.text(0);
    }
    statement.close();
    transaction.commit();
    return value;
}

}  // namespace ats::test

namespace ats::test {

// Firebird pads CHAR values with spaces to their full length. Only trailing spaces go, and a text
// of nothing but spaces becomes empty.
std::string TrimBlanksForTest(const std::string& text) {
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Rows are separated by a line break and columns by "|". The rows (1, NULL) and (2, 'a  ') come
// out as "1|<null>", a line break, and "2|a".
std::string QueryRows(db::Database& database, const std::string& sql,
                      const std::vector<Arg>& args) {
    db::Transaction transaction(database);
    std::string rows;
    {
        // The inner scope ends the statement before the transaction is committed.
        db::Statement statement(transaction, sql);
        for (std::size_t i = 0; i < args.size(); ++i) {
            // Parameters count from 0, so args[0] fills the first question mark.
            const int index = static_cast<int>(i);
            switch (args[i].kind) {
                case Arg::Kind::Null:
                    statement.bindNull(index);
                    break;
                case Arg::Kind::Text:
                    statement.bindText(index, args[i].text);
                    break;
                case Arg::Kind::Integer:
                    statement.bindInteger(index, args[i].integer);
                    break;
                case Arg::Kind::Blob:
                    statement.bindBlobText(index, args[i].text);
                    break;
            }
        }
        statement.execute();
        bool first = true;
        while (statement.fetch()) {
            if (!first) {
                rows += "\n";
            }
            first = false;
            for (int c = 0; c < statement.columnCount(); ++c) {
                if (c > 0) {
                    rows += "|";
                }
                if (statement.isNull(c)) {
                    rows += "<null>";
                } else if (statement.isBlobColumn(c)) {
                    // Blob text is kept whole, with its trailing spaces, unlike the other columns.
                    rows += statement.blobText(c);
                } else {
                    rows += TrimBlanksForTest(statement.text(c));
                }
            }
        }
        // Still true when nothing was fetched. This keeps an empty result apart from one row
        // holding an empty text, which gives "".
        if (first) {
            rows = "<no row>";
        }
    }
    transaction.commit();
    return rows;
}

namespace {

std::string serverScript() {
    return std::string(ATS_SOURCE_DIR) + "/scripts/firebird-test-server.sh";
}

std::string firstLine(const std::filesystem::path& file) {
    std::string text = readFileBytes(file);
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
}

}  // namespace

// A script that fails does not throw here: started_ stays false, and the destructor then has
// nothing to stop. The quotes keep paths with spaces in one piece.
PrivateServer::PrivateServer(const std::filesystem::path& dir) : dir_(dir) {
    const std::string command =
        "'" + serverScript() + "' start '" + dir_.string() + "' >/dev/null 2>&1";
    started_ = std::system(command.c_str()) == 0;
    if (started_) pid_ = std::stoi(firstLine(dir_ / "pid"));
}

PrivateServer::~PrivateServer() {
    if (!started_) return;
    // A process halted by SIGSTOP does not act on an ordinary termination signal until it is
    // continued, so it is woken before the script is asked to stop it.
    thaw();
    const std::string command =
        "'" + serverScript() + "' stop '" + dir_.string() + "' >/dev/null 2>&1";
    (void)std::system(command.c_str());
}

// Read from the files at each call, in the order of LoopbackServer's fields: prefix, user,
// password.
LoopbackServer PrivateServer::login() const {
    return {firstLine(dir_ / "prefix"), firstLine(dir_ / "user"), firstLine(dir_ / "password")};
}

// The server keeps its connections but stops answering, as a hung one would. The test for a
// positive pid matters because kill with 0 or a negative number signals whole groups of processes.
void PrivateServer::freeze() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void PrivateServer::thaw() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

// The call is committed, so whatever the procedure changes in the database stays changed after the
// row is returned.
std::string TakeAsTheExchange(db::Database& database, const std::string& identifier) {
    return QueryRows(database, "SELECT ISMODIFIED, OUTDATA FROM SP_GETDATABYID(?)",
                     {Arg::str(identifier)});
}

std::string ModifiedMark(db::Database& database, const std::string& identifier) {
    return QueryRows(database, "SELECT DATAMODIFIED FROM TB_OFFICE_DATA WHERE PKEY=?",
                     {Arg::str(identifier)});
}

// The process id in the name keeps test processes running side by side from creating the same
// user: prefix EX in process 12345 gives EX12345. The user has to exist before the grants that
// follow.
ExchangeUser::ExchangeUser(std::string database, std::string adminUser, std::string adminPassword,
                           const std::string& namePrefix)
    : database_(std::move(database)),
      adminUser_(std::move(adminUser)),
      adminPassword_(std::move(adminPassword)),
      user_(namePrefix + std::to_string(::getpid())),
      password_("pw" + std::to_string(::getpid() % 9973)) {
    asAdmin("CREATE USER " + user_ + " PASSWORD '" + password_ + "' USING PLUGIN Srp");
    // The right to run these four procedures is all that is granted here; no right on a table is
    // given directly.
    for (const char* procedure :
         {"SP_GETDATABYID", "SP_SETDATABYID", "SP_GETMODIFIEDSTATEBYID", "SP_SETMODIFIEDSTATEBYID"})
        asAdmin(std::string("GRANT EXECUTE ON PROCEDURE ") + procedure + " TO USER " + user_);
}

// An exception must not leave a destructor, so a failed DROP USER is swallowed and the user stays
// on the server. The plugin has to be the one the user was created with.
ExchangeUser::~ExchangeUser() {
    try {
        asAdmin("DROP USER " + user_ + " USING PLUGIN Srp");
    } catch (...) {
    }
}

// Opens a connection for one statement and commits it, so no administrator's connection stays open
// while the test runs.
void ExchangeUser::asAdmin(const std::string& sql) const {
    auto database = db::Database::attach(database_, adminUser_, adminPassword_);
    db::Transaction transaction(database);
    db::ExecuteStatement(transaction, sql);
    transaction.commit();
}

}  // namespace ats::test
