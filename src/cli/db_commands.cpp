#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "cli/cli.h"
#include "cli/db_tool.h"
#include "cli/diff_output.h"
#include "cli/engine_crash.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "config/configuration_check.h"
#include "config/configuration_diff.h"
#include "config/configuration_io.h"
#include "config/cp1251.h"
#include "config/file_io.h"
#include "config/text_util.h"
#include "db/office_history.h"
#include "db/office_store.h"
#include "db/res_utils.h"
#include "db/session.h"
#include "db/update_run.h"
#include "platform/app_paths.h"
#include "settings/app_settings.h"

namespace ats::cli {
namespace {

struct DbOptions {
    std::vector<std::string> positional;
    std::string user = "SYSDBA";
    std::string password;
    bool continueOnError = false;
    bool json = false;
    bool force = false;
    int timeout = 0;                      // seconds; 0: none
    std::optional<std::string> ifStored;  // the file whose text must be stored now
    bool ifAbsent = false;
    bool status = false;                 // db list: each identifier with its state
    std::optional<int> waitApplied;      // db put: seconds to wait for the exchange
    std::optional<int> version;          // db get, db diff: a version instead of the current text
    std::optional<int> toVersion;        // db diff: the version compared with --version's
    std::optional<std::string> at;       // db get: the time of the engine's clock, as given
    std::optional<std::string> message;  // db put, db restore: the new version's message (UTF-8)
    db::PruneRule prune;                 // db prune
    bool verify = false;                 // db release: compare the journal of scripts
};

// What `db put` gives when its condition does not hold: nothing was stored.
constexpr int kConditionFailed = 3;
// What a wait for the exchange gives when the time ran out: the text stays
// stored, still pending.
constexpr int kNotApplied = 4;

// The engine work of the running sub-command, for the crash report.
EngineOperation* g_engine = nullptr;

void engineStep(std::string_view operation) {
    if (g_engine != nullptr) g_engine->step(operation);
}

// The session a SIGINT, SIGTERM or the time limit cancels: the one open now.
std::mutex g_activeLock;
db::DbSession* g_active = nullptr;

// How long a cancelled call may take before the link under it is closed: a
// server that does not answer never takes the cancel, and the command must
// still end within a moment of its limit.
constexpr std::chrono::milliseconds kAbortAfterCancel{200};

// Runs on a thread of its own (the watcher's): it may wait.
void cancelActive() noexcept {
    {
        std::lock_guard guard(g_activeLock);
        if (g_active == nullptr) return;
        g_active->cancel();
    }
    std::this_thread::sleep_for(kAbortAfterCancel);
    std::lock_guard guard(g_activeLock);
    if (g_active != nullptr) g_active->abort();
}

// A session of the tool: while it lives, an interruption cancels its call.
class ToolSession : public db::DbSession {
public:
    ToolSession() {
        std::lock_guard guard(g_activeLock);
        g_active = this;
        SetCancelHandler(&cancelActive);
    }
    ~ToolSession() {
        std::lock_guard guard(g_activeLock);
        if (g_active == this) g_active = nullptr;
    }
    ToolSession(const ToolSession&) = delete;
    ToolSession& operator=(const ToolSession&) = delete;
};

std::string readPassword(const std::string& file, std::istream& in) {
    std::string text;
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        RequireRegularFile(file);
        text = ReadWholeFile(file);
    }
    // The first line is the password; its line end is not part of it.
    const std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
}

// The options of a db command line, parsed against the db options of the
// table; the password is read from its file here.
DbOptions dbOptions(const ParsedArgs& args, std::istream& in) {
    DbOptions o;
    o.positional = args.positional;
    if (const std::string* user = args.value("--user")) o.user = *user;
    o.continueOnError = args.has("--continue-on-error");
    o.json = args.has("--json");
    o.force = args.has("--force");
    o.ifAbsent = args.has("--if-absent");
    if (const std::string* base = args.value("--if-stored")) o.ifStored = *base;
    o.status = args.has("--status");
    if (const std::string* message = args.value("--message")) o.message = *message;
    o.verify = args.has("--verify");
    if (const std::string* seconds = args.value("--timeout"))
        o.timeout = ParseSeconds(*seconds, false, "--timeout");
    if (const std::string* seconds = args.value("--wait-applied"))
        o.waitApplied = ParseSeconds(*seconds, true, "--wait-applied");
    if (const std::string* n = args.value("--version")) o.version = ParseCount(*n, "--version");
    if (const std::string* n = args.value("--to-version"))
        o.toVersion = ParseCount(*n, "--to-version");
    if (const std::string* time = args.value("--at")) o.at = *time;
    if (const std::string* n = args.value("--keep")) o.prune.keep = ParseCount(*n, "--keep");
    if (const std::string* time = args.value("--before"))
        o.prune.before = db::ParseEngineTime(*time);
    const std::string* passwordFile = args.value("--password-file");
    if (passwordFile != nullptr && !passwordFile->empty())
        o.password = readPassword(*passwordFile, in);
    return o;
}

// A time-out of the program's settings file, which the editor reads too:
// `read`'s answer, or `fallback` when the file cannot be found or read.
int settingSeconds(int (*read)(const std::filesystem::path&), int fallback) {
    try {
        return read(CurrentAppPaths().settingsFile);
    } catch (const std::exception&) {
        return fallback;
    }
}

int connectTimeout(const DbOptions& o) {
    // Under a time limit the limit ends a connect that does not get through,
    // with its own message, a moment before the connect would give up.
    if (o.timeout > 0) return o.timeout + 1;
    return settingSeconds(settings::ReadConnectTimeout, settings::kDefaultConnectTimeout);
}

// Connect strings, user names and passwords are names of the system: the
// client gets them as UTF-8, as given on the command line (one that is not
// is refused before the client is asked). Only identifiers and
// configuration texts are CP1251 (cp1251Argument).
void connect(db::DbSession& session, const std::string& database, const DbOptions& o) {
    session.setConnectTimeout(connectTimeout(o));
    // A command given a time of its own is bounded by it alone: a long but
    // moving upgrade is not cut short by the bound on one call.
    if (o.timeout == 0)
        session.setCallTimeout(std::chrono::seconds(
            settingSeconds(settings::ReadCallTimeout, settings::kDefaultCallTimeout)));
    engineStep("подключение");
    session.connect(database, o.user, o.password);
}

// An identifier given to a reading command, as CP1251; refused before
// anything is connected when no row can have it.
std::string readIdentifier(const std::string& utf8) {
    std::string id = Cp1251Argument("Идентификатор настроек", utf8);
    if (const auto problem = db::ReadIdentifierProblem(id)) throw std::runtime_error(*problem);
    return id;
}

// Progress on standard output, one line per release; failures on standard error.
class ConsoleUpdate : public db::UpdateObserver {
public:
    ConsoleUpdate(std::ostream& out, std::ostream& err, bool continueOnError)
        : out_(out), err_(err), continue_(continueOnError) {}
    void setVerCur(int release) override { release_ = release; }
    void setSqlCount(int count) override {
        if (count > 0) {
            out_ << "release " << release_ << ": " << count << " statements" << std::endl;
            count_ = count;
        }
    }
    void setSqlPos(int position) override {
        // A live counter only where a person watches.
        if (position > 0 && &err_ == &std::cerr && isatty(STDERR_FILENO))
            err_ << "\r  " << position << "/" << count_ << (position == count_ ? "\n" : "")
                 << std::flush;
    }
    void showFailure(const std::string& error, const std::string& statement) override {
        err_ << "release " << release_ << ": statement failed: " << error << "\n"
             << cp1251::ToUtf8(statement) << std::endl;
    }
    bool continueAfterFailure(const std::string&) override { return continue_; }

private:
    std::ostream& out_;
    std::ostream& err_;
    bool continue_;
    int release_ = 0;
    int count_ = 0;
};

// The release check's answers for the tool: a newer database is an error,
// an older one is brought up without asking.
class ConsoleReleaseCheck : public db::ReleaseCheckUi {
public:
    ConsoleReleaseCheck(db::DbSession& session, const DbOptions& o, const Io& io)
        : session_(session), options_(o), out_(io.out), err_(io.err) {}
    void databaseTooNew() override {
        throw std::runtime_error(std::string(db::kDatabaseTooNewMessage));
    }
    bool confirmUpdate(int from, int to) override {
        // Said before the run, not asked: the tool is told to upgrade.
        const std::string warning = db::RefusedAfterUpdateWarning(from, to);
        if (!warning.empty()) err_ << "ats-config db: " << warning << std::endl;
        return true;
    }
    bool runUpdate(int from, int to) override {
        ran_ = true;
        ConsoleUpdate console(out_, err_, options_.continueOnError);
        const db::UpdateOutcome outcome = db::RunDbUpdate(session_, from, to, console);
        // The release the database holds now, read back; after a lost link over
        // a connection of its own, and "неизвестна" when even that fails.
        std::optional<int> now = db::ReadDbReleaseChecked(session_);
        if (!now) {
            try {
                ToolSession again;
                connect(again, options_.positional[0], options_);
                now = db::ReadDbReleaseChecked(again);
            } catch (const std::exception&) {
            }
        }
        const bool reached = outcome.success && now == to;
        out_ << "release " << (now ? std::to_string(*now) : std::string("неизвестна"))
             << (reached ? "" : " (with errors)") << std::endl;
        return reached;
    }
    bool ran() const { return ran_; }

private:
    db::DbSession& session_;
    const DbOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    bool ran_ = false;
};

// The release the database holds, -1 for one without the release's table.
// A table this user may not read is no such database: an upgrade would run
// every script from the first on it, so the read's refusal ends the command.
int readRelease(db::DbSession& session) {
    const int release = db::ReadDbRelease(session);
    if (release != -1) return release;
    bool table = false;
    session.query("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'DBOPTIONS'", {},
                  [&](db::Statement&) { table = true; });
    if (!table) return -1;
    try {
        session.query("SELECT MINVALUE FROM DBOPTIONS WHERE OPTIONNAME = 'DBRELEASE'");
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("выпуск БД не прочитан: ") + e.what());
    }
    return db::ReadDbRelease(session);
}

// Brings the attached database to the required release; true when it got
// there without a failed statement.
bool upgrade(db::DbSession& session, const DbOptions& o, const Io& io) {
    std::ostream& out = io.out;
    engineStep("обновление схемы");
    const int release = readRelease(session);
    ConsoleReleaseCheck check(session, o, io);
    const bool current = db::CheckDbRelease(release, check);
    if (current && !check.ran()) out << "release " << release << " is current" << std::endl;
    return current;
}

void needArgs(const DbOptions& o, std::size_t n, const char* what) {
    if (o.positional.size() != n) throw UsageError(what);
}

// Removes a database this command created and could not build: a
// half-built file is no settings database, and a second create would refuse
// its name. Dropped over a connection of its own; a local file (no server in
// the connect string) that even the engine will not drop is deleted. Says
// what became of it.
void removeCreated(const DbOptions& o, std::ostream& err) {
    const std::string& name = o.positional[0];
    try {
        engineStep("удаление недостроенной БД");
        auto db = db::Database::attach(name, o.user, o.password, connectTimeout(o));
        db.drop();
        err << "ats-config db: созданная БД \"" << name << "\" не построена и удалена\n";
        return;
    } catch (const std::exception&) {
    }
    std::error_code ec;
    if (name.find(':') == std::string::npos && std::filesystem::remove(name, ec)) {
        err << "ats-config db: созданный файл БД \"" << name << "\" не построен и удалён\n";
        return;
    }
    err << "ats-config db: созданная БД \"" << name << "\" не построена; удалить её не удалось\n";
}

int dbCreate(const DbOptions& o, const Io& io) {
    needArgs(o, 1, "db create takes DB");
    ToolSession session;
    engineStep("создание БД");
    session.create(o.positional[0], o.user, o.password);
    // As the panel does: the creation's attachment is closed and the schema
    // is built over a normal connection.
    bool built = false;
    try {
        connect(session, o.positional[0], o);
        built = upgrade(session, o, io);
    } catch (...) {
        session.disconnect();
        removeCreated(o, io.err);
        throw;
    }
    if (built) return 0;
    session.disconnect();
    removeCreated(o, io.err);
    return 1;
}

int dbUpgrade(const DbOptions& o, const Io& io) {
    needArgs(o, 1, "db upgrade takes DB");
    ToolSession session;
    connect(session, o.positional[0], o);
    return upgrade(session, o, io) ? 0 : 1;
}

// "2026-12-31T14:05:00" of the engine's "2026-12-31 14:05:00".
std::string isoTime(std::string engineTime) {
    if (engineTime.size() > 10 && engineTime[10] == ' ') engineTime[10] = 'T';
    return engineTime;
}

// Each recorded script on a line of its own: its number, when it ran, how
// it ended, and whether its text is the one this program carries ("match"),
// another ("differs") or one it does not carry at all ("unknown"). Every
// script that is not a match is also told on standard error: exit 1.
int verifyJournal(db::DbSession& session, const Io& io) {
    engineStep("чтение журнала скриптов схемы");
    const auto journal = db::ReadSchemaJournal(session);
    if (!journal) {
        io.err << "ats-config db: в БД нет журнала скриптов схемы (он ведётся с версии БД 4): "
                  "сверить нечего\n";
        return 1;
    }
    int exitCode = 0;
    for (const db::JournalRecord& r : *journal) {
        const bool carried = !db::LoadSqlScript(r.script, true).empty();
        const std::string carriedHash = carried ? db::ScriptHash(r.script) : std::string();
        const char* verdict = !carried ? "unknown" : carriedHash == r.hash ? "match" : "differs";
        io.out << r.script << '\t' << isoTime(r.runAt) << '\t' << r.result << '\t' << verdict
               << '\n';
        if (carried && carriedHash == r.hash) continue;
        exitCode = 1;
        io.err << "ats-config db: скрипт SQL" << r.script << ", выполненный " << isoTime(r.runAt);
        if (carried)
            io.err << ", отличается от того, что несёт программа (SHA-256 " << r.hash << " вместо "
                   << carriedHash << ")\n";
        else
            io.err << ", программа не несёт (её последняя версия БД " << db::RequiredRelease()
                   << ")\n";
    }
    return exitCode;
}

int dbRelease(const DbOptions& o, const Io& io) {
    std::ostream& out = io.out;
    needArgs(o, 1, "db release takes DB");
    ToolSession session;
    connect(session, o.positional[0], o);
    engineStep("чтение выпуска БД");
    out << readRelease(session) << ' ' << db::RequiredRelease() << '\n';
    return o.verify ? verifyJournal(session, io) : 0;
}

int dbList(const DbOptions& o, const Io& io) {
    std::ostream& out = io.out;
    needArgs(o, 1, "db list takes DB");
    ToolSession session;
    connect(session, o.positional[0], o);
    engineStep("чтение списка идентификаторов");
    db::OfficeStore store(session);
    if (!o.status) {
        store.list(db::kTransitDataType,
                   [&](const std::string& id) { out << cp1251::ToUtf8(id) << '\n'; });
        return 0;
    }
    // One statement for all, so the states belong to one moment.
    if (o.json) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        store.listStates(db::kTransitDataType, [&](const db::IdentifierState& row) {
            rows.push_back(
                {{"id", cp1251::ToUtf8(row.identifier)}, {"state", db::ApplyStateName(row.state)}});
        });
        out << rows.dump(2) << '\n';
        return 0;
    }
    store.listStates(db::kTransitDataType, [&](const db::IdentifierState& row) {
        out << cp1251::ToUtf8(row.identifier) << '\t' << db::ApplyStateName(row.state) << '\n';
    });
    return 0;
}

std::string notFound(const std::string& id) {
    return db::SettingsNotFoundMessage(cp1251::ToUtf8(id));
}

int dbStatus(const DbOptions& o, const Io& io) {
    std::ostream& out = io.out;
    needArgs(o, 2, "db status takes DB ID");
    const std::string id = readIdentifier(o.positional[1]);
    ToolSession session;
    connect(session, o.positional[0], o);
    engineStep("чтение состояния настроек «" + cp1251::ToUtf8(id) + "»");
    const std::optional<db::ApplyState> state = db::OfficeStore(session).state(id);
    out << (state ? db::ApplyStateName(*state) : "absent") << '\n';
    return state ? 0 : 1;
}

// Waits over the store's session until the exchange has taken what is
// stored under `id`: 0 once taken, kNotApplied when the time ran out.
int waitForExchange(db::OfficeStore& store, const std::string& id, int seconds, std::ostream& err) {
    engineStep("ожидание применения настроек «" + cp1251::ToUtf8(id) + "»");
    switch (store.waitApplied(id, std::chrono::seconds(seconds), PauseUnlessInterrupted)) {
        case db::ApplyWait::Applied:
            return 0;
        case db::ApplyWait::Absent:
            throw std::runtime_error(notFound(id));
        case db::ApplyWait::Stopped:
            // A signal or the time limit: it decides the exit code.
            return InterruptExitCode() != 0 ? InterruptExitCode() : 1;
        case db::ApplyWait::NoAnswer:
            err << "ats-config db: сервер БД не ответил до конца ожидания (" << seconds
                << " с): применены ли настройки \"" << cp1251::ToUtf8(id) << "\", неизвестно\n";
            return kNotApplied;
        case db::ApplyWait::TimedOut:
            break;
    }
    err << "ats-config db: станция не применила настройки \"" << cp1251::ToUtf8(id) << "\" за "
        << seconds << " с; они сохранены и ожидают применения\n";
    return kNotApplied;
}

int dbWait(const DbOptions& o, const Io& io) {
    needArgs(o, 3, "db wait takes DB ID SECONDS");
    const std::string id = readIdentifier(o.positional[1]);
    const int seconds = ParseSeconds(o.positional[2], true, "db wait");
    ToolSession session;
    connect(session, o.positional[0], o);
    db::OfficeStore store(session);
    return waitForExchange(store, id, seconds, io.err);
}

// The configuration text stored under `id` (CP1251), checked against its
// version; refused when none is.
std::string readStoredText(db::DbSession& session, const std::string& id) {
    engineStep("чтение настроек «" + cp1251::ToUtf8(id) + "»");
    const std::optional<std::string> text = db::OfficeStore(session).load(id);
    if (!text) throw std::runtime_error(notFound(id));
    return *text;
}

// Refuses a database that keeps no versions (before release 4), before
// anything of them is read.
void requireHistory(db::DbSession& session) {
    if (db::KeepsHistory(session)) return;
    throw std::runtime_error(
        "БД не хранит истории настроек: её ведут БД выпуска 4 и новее (выпуск этой БД " +
        std::to_string(db::ReadDbRelease(session)) + "); обновите её: ats-config db upgrade");
}

std::string versionName(const std::string& id, int number) {
    return "версия " + std::to_string(number) + " настроек \"" + cp1251::ToUtf8(id) + "\"";
}

// Version `number`'s text under `id`; refused when the version holds none.
std::string readVersionText(db::DbSession& session, const std::string& id, int number) {
    engineStep("чтение версии " + std::to_string(number) + " настроек «" + cp1251::ToUtf8(id) +
               "»");
    const db::VersionText v = db::OfficeHistory(session).text(id, number);
    if (v.kind == db::VersionText::Kind::Missing)
        throw std::runtime_error("В БД нет версии " + std::to_string(number) + " настроек \"" +
                                 cp1251::ToUtf8(id) + "\"");
    if (v.kind == db::VersionText::Kind::Deleted)
        throw std::runtime_error("В БД " + versionName(id, number) +
                                 " записывает удаление настроек: текста в ней нет");
    return v.text;
}

int dbGet(const DbOptions& o, const Io& io) {
    std::ostream& out = io.out;
    needArgs(o, 2, "db get takes DB ID [--version N | --at TIME]");
    const std::string id = readIdentifier(o.positional[1]);
    ToolSession session;
    connect(session, o.positional[0], o);
    if (!o.version && !o.at) {
        out << readStoredText(session, id);
        return 0;
    }
    requireHistory(session);
    int number = 0;
    if (o.version) {
        number = *o.version;
    } else {
        engineStep("поиск версии настроек «" + cp1251::ToUtf8(id) + "» на " + *o.at);
        const std::optional<int> taken =
            db::OfficeHistory(session).takenBy(id, *db::ParseEngineTime(*o.at));
        if (!taken)
            throw std::runtime_error("К " + *o.at +
                                     " (по часам сервера БД) станция не применила "
                                     "ни одной версии настроек \"" +
                                     cp1251::ToUtf8(id) + "\"");
        number = *taken;
    }
    out << readVersionText(session, id, number);
    return 0;
}

int dbDiff(const DbOptions& o, const Io& io) {
    std::ostream& out = io.out;
    const bool twoVersions = o.toVersion.has_value();
    if (o.positional.size() != (twoVersions ? 2u : 3u))
        throw UsageError(
            "db diff takes DB ID FILE [--version N], or DB ID --version N --to-version M");
    return RunAsDiff("db", io.err, [&] {
        std::optional<std::string> fileText;
        if (!twoVersions) {
            const std::string& file = o.positional[2];
            RequireRegularFile(file);
            fileText = ReadWholeFile(file);
        }
        const std::string id = readIdentifier(o.positional[1]);
        ToolSession session;
        connect(session, o.positional[0], o);
        std::string a;
        if (o.version) {
            requireHistory(session);
            a = readVersionText(session, id, *o.version);
        } else {
            a = readStoredText(session, id);
        }
        const std::string b = twoVersions ? readVersionText(session, id, *o.toVersion) : *fileText;
        const ConfigurationDifference diff = DiffConfigurationTexts(a, b);
        WriteDifference(out, diff, o.json);
        return diff.empty() ? 0 : 1;
    });
}

// Who stored, as one column: the database user, then the user and the
// computer where this program said, or else the client the engine saw. The
// user and the computer are recorded in CP1251; the client's address as the
// engine gave it.
std::string whoStored(const db::OfficeVersion& v) {
    std::string who = v.dbUser ? cp1251::ToUtf8(*v.dbUser) : "неизвестно";
    std::string where;
    if (v.osUser && v.computer)
        where = cp1251::ToUtf8(*v.osUser) + "@" + cp1251::ToUtf8(*v.computer);
    else if (v.osUser || v.computer)
        where = cp1251::ToUtf8(v.osUser ? *v.osUser : *v.computer);
    else if (v.clientAddress)
        where = *v.clientAddress;
    if (!where.empty()) who += " (" + where + ")";
    return who;
}

// A column of the one-line form: a tab or a line end inside would break the
// line into columns or lines that are not there (--json gives it whole).
std::string oneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < ' ') c = ' ';
    return text;
}

nlohmann::ordered_json optionalJson(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json optionalCp1251Json(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(cp1251::ToUtf8(*text)) : nlohmann::ordered_json(nullptr);
}

std::optional<std::string> clientOf(const db::OfficeVersion& v) {
    if (v.clientAddress && v.clientProcess) return *v.clientAddress + " " + *v.clientProcess;
    return v.clientAddress ? v.clientAddress : v.clientProcess;
}

int dbHistory(const DbOptions& o, const Io& io) {
    std::ostream& out = io.out;
    needArgs(o, 2, "db history takes DB ID");
    const std::string id = readIdentifier(o.positional[1]);
    ToolSession session;
    connect(session, o.positional[0], o);
    requireHistory(session);
    engineStep("чтение истории настроек «" + cp1251::ToUtf8(id) + "»");
    db::OfficeHistory history(session);
    bool any = false;
    if (o.json) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        history.versions(id, [&](const db::OfficeVersion& v) {
            any = true;
            nlohmann::ordered_json row;
            row["version"] = v.number;
            row["stored_at"] = v.storedAt;
            row["user"] = optionalCp1251Json(v.dbUser);
            row["os_user"] = optionalCp1251Json(v.osUser);
            row["computer"] = optionalCp1251Json(v.computer);
            row["client"] = optionalJson(clientOf(v));
            row["message"] = v.message ? cp1251::ToUtf8(*v.message) : std::string();
            row["applied_at"] = optionalJson(v.appliedAt);
            row["size"] =
                v.deleted ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(v.size);
            row["checksum"] = optionalJson(v.checksum);
            rows.push_back(std::move(row));
        });
        if (!any) throw std::runtime_error(notFound(id));
        // The client's address and process come as the engine gave them; a
        // byte there that is no UTF-8 is shown as U+FFFD.
        out << rows.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        return 0;
    }
    history.versions(id, [&](const db::OfficeVersion& v) {
        any = true;
        out << v.number << '\t' << v.storedAt << '\t' << oneLine(whoStored(v)) << '\t'
            << (v.appliedAt ? *v.appliedAt : "-") << '\t'
            << (v.deleted ? std::string("удалены") : std::to_string(v.size)) << '\t'
            << (v.message ? oneLine(cp1251::ToUtf8(*v.message)) : std::string()) << '\n';
    });
    if (!any) throw std::runtime_error(notFound(id));
    return 0;
}

// A message given on the command line, as the CP1251 text a version records.
std::string messageArgument(const DbOptions& o) {
    if (!o.message) return {};
    std::string message = Cp1251Argument("Комментарий к сохранению", *o.message);
    if (const auto problem = db::StoreMessageProblem(message)) throw std::runtime_error(*problem);
    return message;
}

int dbRestore(const DbOptions& o, const Io& io) {
    needArgs(o, 3, "db restore takes DB ID N");
    const std::string id = Cp1251Argument("Идентификатор настроек", o.positional[1]);
    if (const auto problem = db::IdentifierProblem(id)) throw std::runtime_error(*problem);
    const int number = ParseCount(o.positional[2], "db restore");
    const std::string message = messageArgument(o);
    ToolSession session;
    connect(session, o.positional[0], o);
    requireHistory(session);
    engineStep("восстановление версии " + std::to_string(number) + " настроек «" +
               cp1251::ToUtf8(id) + "»");
    db::OfficeHistory history(session);
    const std::optional<int> latest = history.latest(id);
    if (!latest) throw std::runtime_error(notFound(id));
    db::StoredVersion version;
    const db::RestoreOutcome outcome =
        history.restore(id, number, latest, db::NoteOfThisProcess(message), &version);
    const std::string quotedId = "\"" + cp1251::ToUtf8(id) + "\"";
    switch (outcome) {
        case db::RestoreOutcome::Stored:
            if (!version.number) version.number = history.latest(id);
            io.out << "Версия " << number << " настроек " << quotedId << " сохранена как версия "
                   << (version.number ? std::to_string(*version.number) : std::string("?")) << '\n';
            return 0;
        case db::RestoreOutcome::Unchanged:
            io.err << "ats-config db: настройки " << quotedId << " уже совпадают с версией "
                   << number << ": новая версия не создана\n";
            return 0;
        case db::RestoreOutcome::Refused:
            io.err << "ats-config db: после чтения версии " << *latest << " под идентификатором "
                   << quotedId << " сохранена другая версия; ничего не сохранено\n";
            return kConditionFailed;
        case db::RestoreOutcome::Conflict:
            io.err << "ats-config db: настройки " << quotedId
                   << " в БД в этот же момент сохраняет или держит другой сеанс; ничего не "
                      "сохранено\n";
            return kConditionFailed;
    }
    return 1;
}

int dbPrune(const DbOptions& o, const Io& io) {
    if (o.positional.empty() || o.positional.size() > 2 || (!o.prune.keep && !o.prune.before))
        throw UsageError("db prune takes DB [ID] (--keep N | --before DATE)");
    std::optional<std::string> id;
    if (o.positional.size() == 2) id = readIdentifier(o.positional[1]);
    ToolSession session;
    connect(session, o.positional[0], o);
    requireHistory(session);
    engineStep("удаление старых версий настроек");
    db::OfficeHistory history(session);
    if (id && !history.latest(*id)) throw std::runtime_error(notFound(*id));
    const std::vector<db::PrunedOffice> pruned =
        history.prune(id ? std::optional<std::string_view>(*id) : std::nullopt, o.prune);
    for (const db::PrunedOffice& p : pruned)
        io.out << cp1251::ToUtf8(p.identifier) << '\t' << p.removed << '\t' << p.kept << '\n';
    return 0;
}

int dbPut(const DbOptions& o, const Io& io) {
    std::ostream& out = io.out;
    needArgs(o, 3, "db put takes DB ID FILE");
    const std::string id = Cp1251Argument("Идентификатор настроек", o.positional[1]);
    if (const auto problem = db::IdentifierProblem(id)) throw std::runtime_error(*problem);
    const std::string& file = o.positional[2];
    RequireRegularFile(file);
    const std::string text = ReadWholeFile(file);
    if (!o.force && !LooksLikeConfiguration(text))
        throw std::runtime_error("Файл \"" + file +
                                 "\" не похож на файл конфигурации (в нём нет ни одного "
                                 "раздела или есть байт NUL); сохранить его можно с --force");
    {
        // Refuse what the editor could not open before it reaches an exchange.
        IniDocument doc;
        doc.parse(text);
        auto config = std::make_unique<TransitConfiguration>();
        ReadConfiguration(doc, config->incoming, config->outgoing);
    }
    const std::string message = messageArgument(o);
    const db::StoreNote note = db::NoteOfThisProcess(message);
    std::optional<std::string> base;
    if (o.ifStored) {
        RequireRegularFile(*o.ifStored);
        base = ReadWholeFile(*o.ifStored);
    }
    ToolSession session;
    connect(session, o.positional[0], o);
    engineStep("сохранение настроек «" + cp1251::ToUtf8(id) + "»");
    db::OfficeStore store(session);
    (void)out;
    // The wait, when asked for, over the same session as the store.
    const auto stored = [&](const db::StoredVersion& version) {
        // Stored all the same (the exchange is told to read it again), but
        // the history has nothing new to show.
        if (version.number && !version.created)
            io.err << "ats-config db: настройки \"" << cp1251::ToUtf8(id)
                   << "\" совпадают с последней версией в БД (" << *version.number
                   << "): новая версия не создана\n";
        // A database before the history stores the text and nothing else.
        if (!version.number && !message.empty())
            io.err << "ats-config db: БД не ведёт историю настроек (её версия ниже 4): "
                      "комментарий не сохранён\n";
        return o.waitApplied ? waitForExchange(store, id, *o.waitApplied, io.err) : 0;
    };
    if (!o.ifStored && !o.ifAbsent) {
        db::StoredVersion version;
        try {
            version = store.store(id, text, note);
        } catch (const db::FbError& e) {
            // Another session storing or holding the office: for a new one the
            // engine names only its unique key, in English.
            if (!e.isConflict()) throw;
            throw std::runtime_error(
                "Данные в БД в этот момент заняты другим сеансом: настройки \"" +
                cp1251::ToUtf8(id) +
                "\" в этот же момент сохраняет или держит другой сеанс; ничего не сохранено, "
                "повторите попытку позже.");
        }
        return stored(version);
    }
    // Read-modify-write for scripts: the check and the store hold the row.
    db::StoredVersion version;
    const db::ConditionalStore outcome = store.conditionalStore(
        id, text,
        [&](const std::optional<std::string>& now) {
            return o.ifAbsent ? !now.has_value() : now == base;
        },
        note, version);
    if (outcome == db::ConditionalStore::Stored) return stored(version);
    const std::string quotedId = "\"" + cp1251::ToUtf8(id) + "\"";
    std::ostream& err = io.err;
    err << "ats-config db: ";
    if (outcome == db::ConditionalStore::Conflict)
        err << "настройки " << quotedId
            << " в БД в этот же момент сохраняет или держит другой сеанс";
    else if (o.ifAbsent)
        err << "под идентификатором " << quotedId << " уже сохранены настройки";
    else
        err << "настройки " << quotedId << " в БД изменены после чтения (не совпадают с "
            << *o.ifStored << ")";
    err << "; ничего не сохранено\n";
    return kConditionFailed;
}

// A db sub-command: what the help says of it and what runs it.
struct DbUnit {
    SubCommand about;
    int (*run)(const DbOptions& o, const Io& io);
};

const std::vector<DbUnit>& dbUnits() {
    static const std::vector<DbUnit> units = {
        {{"create",
          "DB",
          {"create the database and build its schema to the required release;",
           "a database it created but could not build is removed again"}},
         dbCreate},
        {{"upgrade",
          "DB [--continue-on-error]",
          {"bring the schema to the required release; stops at the first",
           "failed statement unless told to go on (each failure is recorded)"}},
         dbUpgrade},
        {{"release",
          "DB [--verify]",
          {"print the stored and the required release; --verify then lists",
           "the schema scripts the database's journal records (number, time,",
           "result, \"match\", \"differs\" or \"unknown\") and exits 1 when one",
           "is not the text this program carries, or the database keeps no",
           "journal (before release 4)"}},
         dbRelease},
        {{"list",
          "DB [--status [--json]]",
          {"the identifiers of transit configurations, one per line; with",
           "--status each followed by a tab and its state: \"pending\"",
           "(stored, not yet taken by the exchange) or \"applied\" (taken);",
           "with --json as [{\"id\": ..., \"state\": ...}]"}},
         dbList},
        {{"status",
          "DB ID",
          {"the state of ID: \"pending\", \"applied\", or \"absent\" (exit 1)",
           "when nothing is stored under it"}},
         dbStatus},
        {{"get",
          "DB ID [--version N | --at TIME]",
          {"the configuration text stored under ID, bytes unchanged; with",
           "--version that version's text, with --at the version the exchange",
           "was running at TIME (the last it had taken by then; the database",
           "server's clock, as 2026-12-31T14:05:00). A text that does not",
           "match the checksum recorded when it was stored is refused (exit 1):",
           "the database is damaged"}},
         dbGet},
        {{"put",
          "DB ID FILE [--force] [--if-stored BASE | --if-absent] [--wait-applied SECONDS] "
          "[--message TEXT]",
          {"store FILE's text under ID, after checking it reads as a",
           "configuration; a text without any section or with a NUL byte",
           "is refused unless --force. --if-stored BASE stores only while",
           "the text stored under ID is byte for byte BASE's (the file it",
           "was changed from, as \"db get\" printed it); --if-absent only",
           "while nothing is stored under ID. Otherwise nothing is stored",
           "and the exit code is 3, also when another session stores or",
           "holds the same identifier at that moment. --wait-applied then",
           "waits as \"db wait\" does. The version the store makes records",
           "--message TEXT (one line, at most 1000 characters); a text equal",
           "to the latest version makes none, which is said (exit 0)"}},
         dbPut},
        {{"wait",
          "DB ID SECONDS",
          {"wait until the exchange has taken the text stored under ID:",
           "exit 0 once taken (at once when it is already), 4 when SECONDS",
           "pass first; the state is read at most twice a second over one", "connection"}},
         dbWait},
        {{"diff",
          "DB ID (FILE [--version N] | --version N --to-version M) [--json]",
          {"compare the configuration stored under ID (or its version N) as A",
           "with FILE, or with its version M, as B, as \"ats-config diff\"",
           "does; exit 0 the same, 1 different, 2 trouble (a damaged text too)"}},
         dbDiff},
        {{"history",
          "DB ID [--json]",
          {"the versions stored under ID, newest first, one per line: the",
           "version, when it was stored, who (database user, with the user",
           "and computer where known), when the exchange took it or \"-\",",
           "its size (\"удалены\": the office was deleted) and the comment,",
           "tab-separated; times are the database server's clock. --json as",
           "[{\"version\": N, \"stored_at\": ..., \"user\": ..., ...}]"}},
         dbHistory},
        {{"restore",
          "DB ID N [--message TEXT]",
          {"store version N's text under ID again, as a new version; only",
           "while no other version was stored after the command read the",
           "newest one, otherwise nothing is stored and the exit code is 3"}},
         dbRestore},
        {{"prune",
          "DB [ID] (--keep N | --before DATE)",
          {"remove the old versions of ID (or of every office): all but the",
           "N newest, or those stored before DATE; the newest, the one the",
           "exchange took last and those a waiting apply names stay. Prints",
           "each office that lost any: identifier, removed, left (tabs). The",
           "database file does not shrink by it"}},
         dbPrune},
    };
    return units;
}

int runDb(const std::vector<std::string>& args, const Io& io) {
    if (args.empty()) throw UsageError("db needs a sub-command");
    const std::string sub = args[0];
    const ParsedArgs parsed =
        ParseArgs({args.begin() + 1, args.end()}, OptionsUnder("db"), OptionSyntax::DoubleDash);
    const DbOptions o = dbOptions(parsed, io.in);
    CheckOptionPlaces(parsed, "db", "db " + sub);
    if (o.timeout > 0) SetTimeLimit(std::chrono::seconds(o.timeout));
    EngineOperation engine("db " + sub, o.positional.empty() ? "" : o.positional[0]);
    g_engine = &engine;
    struct Unmark {
        ~Unmark() { g_engine = nullptr; }
    } unmark;
    for (const DbUnit& unit : dbUnits())
        if (sub == unit.about.name) return unit.run(o, io);
    throw UsageError("unknown db sub-command " + sub);
}

// The sub-commands in a column: a synopsis that leaves room for it has its
// first line beside it, a longer one stands on a line of its own.
std::string subCommandsHelp() {
    constexpr std::size_t kColumn = 21;
    std::string text;
    for (const DbUnit& unit : dbUnits()) {
        std::string head = "  " + std::string(unit.about.name) + " " + unit.about.synopsis;
        if (head.size() < kColumn)
            head.resize(kColumn, ' ');
        else
            head += "\n" + std::string(kColumn, ' ');
        text += head + unit.about.help.front() + '\n';
        for (std::size_t k = 1; k < unit.about.help.size(); ++k)
            text += std::string(kColumn, ' ') + unit.about.help[k] + '\n';
    }
    return text;
}

}  // namespace

DbLogin ReadDbLogin(const ParsedArgs& args, std::istream& in) {
    const DbOptions o = dbOptions(args, in);
    return {o.user, o.password, o.timeout};
}

void ConnectForTool(db::DbSession& session, const std::string& database, const DbLogin& login) {
    DbOptions o;
    o.user = login.user;
    o.password = login.password;
    o.timeout = login.timeout;
    connect(session, database, o);
}

void SetInterruptedSession(db::DbSession* session) {
    std::lock_guard guard(g_activeLock);
    g_active = session;
    SetCancelHandler(session != nullptr ? &cancelActive : nullptr);
}

std::string MessageArgument(const std::string& utf8) {
    DbOptions o;
    o.message = utf8;
    return messageArgument(o);
}

db::StoreNote StoreNoteOf(const std::string& message) {
    return db::NoteOfThisProcess(message);
}

std::vector<SubCommand> DbSubCommands() {
    std::vector<SubCommand> result;
    for (const DbUnit& unit : dbUnits()) result.push_back(unit.about);
    return result;
}

std::vector<Command> DbCommands() {
    return {
        {"db", "SUB-COMMAND DB [ARGS...] [--user NAME] [--password-file FILE]",
         "work with a settings database",
         "DB is a connect string exactly as the editor's panel takes it: a bare path opens a\n"
         "local database file in-process, \"host:path\" or \"host/port:path\" goes to a server.\n" +
             OptionsHelp(OptionsOf("db")) +
             "\nWithout --timeout, a call to the server left unanswered for CallTimeout seconds\n"
             "(default " +
             std::to_string(settings::kDefaultCallTimeout) +
             ") ends the command with exit code 1, and a connect waits at most\n"
             "ConnectTimeout seconds (default " +
             std::to_string(settings::kDefaultConnectTimeout) +
             "): keys of section [Database] of the settings\n"
             "file (ats-config --paths). A long update or store is not cut short, each of its\n"
             "calls being answered in far less. wait and put --wait-applied are bounded by\n"
             "their SECONDS instead, a server that stops answering included (exit 4).\n"
             "\nSub-commands:\n" +
             subCommandsHelp() +
             "\n"
             "No command but the exchange's own read takes a configuration: list, status, get, "
             "diff,\n"
             "history and wait leave the state of what they read as it was.\n\n"
             "Exit codes: 0 success, 1 failure (message on standard error), 2 wrong usage,\n"
             "3 the condition of put --if-stored / --if-absent or of restore did not hold, or\n"
             "another session stored under the identifier at the same moment (nothing stored),\n"
             "4 the exchange had not taken the text when the wait of put --wait-applied or wait\n"
             "ended (the text stays stored).\n",
         runDb},
    };
}

}  // namespace ats::cli
