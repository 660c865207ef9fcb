#pragma once

// Real Firebird databases for the db tests: the in-process engine for bare paths, and the
// loopback server that scripts/firebird-test-server.sh starts (found through ATS_FB_TEST_DIR).

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/firebird.h"

namespace ats::test {

/// The in-process engine trusts the user name and does not check the password.
inline const std::string kEmbeddedUser = "SYSDBA";
inline const std::string kEmbeddedPassword = "unchecked";

/// Prepares the process for the in-process engine: unless FIREBIRD_LOCK is already set, points
/// it at a private lock folder under the temporary folder, so that no system folder (the
/// package's /tmp/firebird belongs to the firebird user) is needed. Safe to call repeatedly.
void PrepareEmbeddedFirebird();

/// Creates a dialect-1 database at `file` as the program does and attaches to it with the
/// session's parameters (user, password, lc_ctype WIN1251).
db::Database CreateEmbeddedDatabase(const std::filesystem::path& file);

/// Runs the text of release `release` (the script plus the appended release update for scripts
/// above 0) as the update run does: split at "^", trimmed, each statement in its own transaction.
/// Throws with the statement number and text on the first failure.
void RunReleaseScript(db::Database& database, int release);

/// A database at `file` brought from empty to `release` by the scripts 0..release, attached.
/// The schema is built once per build and script texts (kept under <build>/db-test-cache)
/// and copied for every call.
db::Database CreateDatabaseAtRelease(const std::filesystem::path& file, int release);

/// The loopback server of ATS_FB_TEST_DIR.
struct LoopbackServer {
    std::string prefix;  // "127.0.0.1/3051"
    std::string user;
    std::string password;
};

/// A loopback server of a test's own (scripts/firebird-test-server.sh in a
/// folder of the test), so that stopping it holds up no other test; stopped
/// (and resumed first) when the object goes.
class PrivateServer {
public:
    explicit PrivateServer(const std::filesystem::path& dir);
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;
    bool started() const { return started_; }
    LoopbackServer login() const;
    std::filesystem::path passwordFile() const { return dir_ / "password"; }
    /// Stops the server process (SIGSTOP): it accepts nothing and answers nothing.
    void freeze();
    /// Lets it go on (SIGCONT).
    void thaw();

private:
    std::filesystem::path dir_;
    bool started_ = false;
    int pid_ = 0;
};

/// The server described in ATS_FB_TEST_DIR, or std::nullopt with the reason in `whyNot`.
std::optional<LoopbackServer> FindLoopbackServer(std::string& whyNot);

/// A server user, for the life of this object, who may only EXECUTE the
/// exchange's four procedures, as the exchange connects; what else it may
/// is granted through asAdmin. Dropped at the end (a failed drop ignored).
class ExchangeUser {
public:
    /// `database` as the server reaches it; `admin` may create users.
    ExchangeUser(std::string database, std::string adminUser, std::string adminPassword,
                 const std::string& namePrefix);
    ~ExchangeUser();
    ExchangeUser(const ExchangeUser&) = delete;
    ExchangeUser& operator=(const ExchangeUser&) = delete;

    /// Runs `sql` as the administrator, committed.
    void asAdmin(const std::string& sql) const;
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }

private:
    std::string database_, adminUser_, adminPassword_, user_, password_;
};

/// One value of the first row of `sql` (no parameters), as text; std::nullopt for NULL or no row.
std::optional<std::string> QueryText(db::Database& database, const std::string& sql);

/// The exchange taking its configuration: it reads the text through
/// SP_GETDATABYID over its own transaction and commits, which clears the
/// row's modified mark. Returns the row as QueryRows gives it
/// ("ISMODIFIED|text").
std::string TakeAsTheExchange(db::Database& database, const std::string& identifier);

/// DATAMODIFIED of the row stored under `identifier`, as text ("<no row>" when none).
std::string ModifiedMark(db::Database& database, const std::string& identifier);

}  // namespace ats::test

namespace ats::test {

/// `text` without trailing blanks (system tables hold CHAR columns).
std::string TrimBlanksForTest(const std::string& text);

/// A value bound to a "?" of a statement.
struct Arg {
    enum class Kind { Null, Text, Integer, Blob } kind = Kind::Null;
    std::string text;
    long long integer = 0;

    static Arg null() { return {}; }
    static Arg str(std::string value) { return {Kind::Text, std::move(value), 0}; }
    static Arg num(long long value) { return {Kind::Integer, {}, value}; }
    static Arg blob(std::string value) { return {Kind::Blob, std::move(value), 0}; }
};

/// Runs `sql` with `args` in its own transaction, committed, and returns every row as text:
/// columns joined by "|", rows by "\n", trailing blanks removed, NULL as "<null>", BLOBs read
/// whole; "<no row>" when there is none.
std::string QueryRows(db::Database& database, const std::string& sql,
                      const std::vector<Arg>& args = {});

}  // namespace ats::test
