#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/cli.h"
#include "cli/diff_output.h"
#include "cli/engine_crash.h"
#include "cli/interrupt.h"
#include "config/configuration_check.h"
#include "config/configuration_diff.h"
#include "config/configuration_io.h"
#include "config/cp1251.h"
#include "config/file_io.h"
#include "config/text_util.h"
#include "db/office_store.h"
#include "db/res_utils.h"
#include "db/session.h"
#include "db/update_run.h"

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
    bool status = false;             // db list: each identifier with its state
    std::optional<int> waitApplied;  // db put: seconds to wait for the exchange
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

// The wait for a server when no time limit is given.
constexpr int kDefaultConnectTimeout = 15;

// The session a SIGINT, SIGTERM or the time limit cancels: the one open now.
std::mutex g_activeLock;
db::DbSession* g_active = nullptr;

void cancelActive() noexcept {
    std::lock_guard guard(g_activeLock);
    if (g_active != nullptr) g_active->cancel();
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

std::string readPassword(const std::string& file) {
    std::string text;
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        RequireRegularFile(file);
        text = readWholeFile(file);
    }
    // The first line is the password; its line end is not part of it.
    const std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
}

// A number of seconds on the command line: digits only, no sign, no unit.
int parseSeconds(const std::string& value, bool zeroAllowed, const std::string& what) {
    const auto seconds = parseInt32(value);
    if (!seconds || *seconds < (zeroAllowed ? 0 : 1) ||
        value.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError(what + " takes a whole number of seconds");
    return *seconds;
}

DbOptions parseOptions(const std::vector<std::string>& args) {
    DbOptions o;
    std::string passwordFile;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--user" || a == "--password-file") {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            (a == "--user" ? o.user : passwordFile) = args[++i];
        } else if (a == "--continue-on-error") {
            o.continueOnError = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--if-absent") {
            o.ifAbsent = true;
        } else if (a == "--if-stored") {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            o.ifStored = args[++i];
        } else if (a == "--status") {
            o.status = true;
        } else if (a == "--timeout" || a == "--wait-applied") {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            const std::string& value = args[++i];
            if (a == "--timeout")
                o.timeout = parseSeconds(value, false, a);
            else
                o.waitApplied = parseSeconds(value, true, a);
        } else if (a.rfind("--", 0) == 0) {
            throw UsageError("unknown option " + a);
        } else {
            o.positional.push_back(a);
        }
    }
    if (!passwordFile.empty()) o.password = readPassword(passwordFile);
    return o;
}

// Connect strings, user names and passwords are names of the system: the
// client gets them as UTF-8, as given on the command line. Only identifiers
// and configuration texts are CP1251 (cp1251Argument).
void connect(db::DbSession& session, const std::string& database, const DbOptions& o) {
    session.setConnectTimeout(o.timeout > 0 ? o.timeout : kDefaultConnectTimeout);
    engineStep("подключение");
    session.connect(database, o.user, o.password);
}

// Progress on standard output, one line per release; failures on standard error.
class ConsoleUpdate : public db::UpdateObserver {
public:
    ConsoleUpdate(std::ostream& out, bool continueOnError)
        : out_(out), continue_(continueOnError) {}
    void setVerCur(int release) override { release_ = release; }
    void setSqlCount(int count) override {
        if (count > 0) {
            out_ << "release " << release_ << ": " << count << " statements" << std::endl;
            count_ = count;
        }
    }
    void setSqlPos(int position) override {
        // A live counter only where a person watches.
        if (position > 0 && isatty(STDERR_FILENO))
            std::cerr << "\r  " << position << "/" << count_ << (position == count_ ? "\n" : "")
                      << std::flush;
    }
    void showFailure(const std::string& error, const std::string& statement) override {
        std::cerr << "release " << release_ << ": statement failed: " << error << "\n"
                  << cp1251::toUtf8(statement) << std::endl;
    }
    bool continueAfterFailure(const std::string&) override { return continue_; }

private:
    std::ostream& out_;
    bool continue_;
    int release_ = 0;
    int count_ = 0;
};

// The release check's answers for the tool: a newer database is an error,
// an older one is brought up without asking.
class ConsoleReleaseCheck : public db::ReleaseCheckUi {
public:
    ConsoleReleaseCheck(db::DbSession& session, const DbOptions& o, std::ostream& out)
        : session_(session), options_(o), out_(out) {}
    void databaseTooNew() override {
        throw std::runtime_error(std::string(db::kDatabaseTooNewMessage));
    }
    bool confirmUpdate(int, int) override { return true; }
    bool runUpdate(int from, int to) override {
        ran_ = true;
        ConsoleUpdate console(out_, options_.continueOnError);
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
    bool ran_ = false;
};

// Brings the attached database to the required release; true when it got
// there without a failed statement.
bool upgrade(db::DbSession& session, const DbOptions& o, std::ostream& out) {
    engineStep("обновление схемы");
    const int release = db::ReadDbRelease(session);
    ConsoleReleaseCheck check(session, o, out);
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
void removeCreated(const DbOptions& o) {
    const std::string& name = o.positional[0];
    try {
        engineStep("удаление недостроенной БД");
        auto db = db::Database::attach(name, o.user, o.password);
        db.drop();
        std::cerr << "ats-config db: созданная БД \"" << name << "\" не построена и удалена\n";
        return;
    } catch (const std::exception&) {
    }
    std::error_code ec;
    if (name.find(':') == std::string::npos && std::filesystem::remove(name, ec)) {
        std::cerr << "ats-config db: созданный файл БД \"" << name << "\" не построен и удалён\n";
        return;
    }
    std::cerr << "ats-config db: созданная БД \"" << name
              << "\" не построена; удалить её не удалось\n";
}

int dbCreate(const DbOptions& o, std::ostream& out) {
    needArgs(o, 1, "db create takes DB");
    ToolSession session;
    engineStep("создание БД");
    session.create(o.positional[0], o.user, o.password);
    // As the panel does: the creation's attachment is closed and the schema
    // is built over a normal connection.
    bool built = false;
    try {
        connect(session, o.positional[0], o);
        built = upgrade(session, o, out);
    } catch (...) {
        session.disconnect();
        removeCreated(o);
        throw;
    }
    if (built) return 0;
    session.disconnect();
    removeCreated(o);
    return 1;
}

int dbUpgrade(const DbOptions& o, std::ostream& out) {
    needArgs(o, 1, "db upgrade takes DB");
    ToolSession session;
    connect(session, o.positional[0], o);
    return upgrade(session, o, out) ? 0 : 1;
}

int dbRelease(const DbOptions& o, std::ostream& out) {
    needArgs(o, 1, "db release takes DB");
    ToolSession session;
    connect(session, o.positional[0], o);
    engineStep("чтение выпуска БД");
    out << db::ReadDbRelease(session) << ' ' << db::RequiredRelease() << '\n';
    return 0;
}

int dbList(const DbOptions& o, std::ostream& out) {
    needArgs(o, 1, "db list takes DB");
    ToolSession session;
    connect(session, o.positional[0], o);
    engineStep("чтение списка идентификаторов");
    db::OfficeStore store(session);
    if (!o.status) {
        store.list(db::kTransitDataType,
                   [&](const std::string& id) { out << cp1251::toUtf8(id) << '\n'; });
        return 0;
    }
    // One statement for all, so the states belong to one moment.
    if (o.json) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        store.listStates(db::kTransitDataType, [&](const db::IdentifierState& row) {
            rows.push_back(
                {{"id", cp1251::toUtf8(row.identifier)}, {"state", db::ApplyStateName(row.state)}});
        });
        out << rows.dump(2) << '\n';
        return 0;
    }
    store.listStates(db::kTransitDataType, [&](const db::IdentifierState& row) {
        out << cp1251::toUtf8(row.identifier) << '\t' << db::ApplyStateName(row.state) << '\n';
    });
    return 0;
}

std::string notFound(const std::string& id) {
    return db::SettingsNotFoundMessage(cp1251::toUtf8(id));
}

int dbStatus(const DbOptions& o, std::ostream& out) {
    needArgs(o, 2, "db status takes DB ID");
    const std::string id = cp1251Argument("Идентификатор настроек", o.positional[1]);
    ToolSession session;
    connect(session, o.positional[0], o);
    engineStep("чтение состояния настроек «" + cp1251::toUtf8(id) + "»");
    const std::optional<db::ApplyState> state = db::OfficeStore(session).state(id);
    out << (state ? db::ApplyStateName(*state) : "absent") << '\n';
    return state ? 0 : 1;
}

// Waits over the store's session until the exchange has taken what is
// stored under `id`: 0 once taken, kNotApplied when the time ran out.
int waitForExchange(db::OfficeStore& store, const std::string& id, int seconds) {
    engineStep("ожидание применения настроек «" + cp1251::toUtf8(id) + "»");
    switch (store.waitApplied(id, std::chrono::seconds(seconds), PauseUnlessInterrupted)) {
        case db::ApplyWait::Applied:
            return 0;
        case db::ApplyWait::Absent:
            throw std::runtime_error(notFound(id));
        case db::ApplyWait::Stopped:
            // A signal or the time limit: it decides the exit code.
            return InterruptExitCode() != 0 ? InterruptExitCode() : 1;
        case db::ApplyWait::TimedOut:
            break;
    }
    std::cerr << "ats-config db: станция не применила настройки \"" << cp1251::toUtf8(id)
              << "\" за " << seconds << " с; они сохранены и ожидают применения\n";
    return kNotApplied;
}

int dbWait(const DbOptions& o, std::ostream&) {
    needArgs(o, 3, "db wait takes DB ID SECONDS");
    const std::string id = cp1251Argument("Идентификатор настроек", o.positional[1]);
    const int seconds = parseSeconds(o.positional[2], true, "db wait");
    ToolSession session;
    connect(session, o.positional[0], o);
    db::OfficeStore store(session);
    return waitForExchange(store, id, seconds);
}

// The configuration text stored under `id` (CP1251); refused when none is.
std::string readStoredText(const DbOptions& o, const std::string& id) {
    ToolSession session;
    connect(session, o.positional[0], o);
    engineStep("чтение настроек «" + cp1251::toUtf8(id) + "»");
    const std::optional<std::string> text = db::OfficeStore(session).load(id);
    if (!text) throw std::runtime_error(notFound(id));
    return *text;
}

int dbGet(const DbOptions& o, std::ostream& out) {
    needArgs(o, 2, "db get takes DB ID");
    out << readStoredText(o, cp1251Argument("Идентификатор настроек", o.positional[1]));
    return 0;
}

int dbDiff(const DbOptions& o, std::ostream& out) {
    needArgs(o, 3, "db diff takes DB ID FILE");
    return RunAsDiff("db", [&] {
        const std::string& file = o.positional[2];
        RequireRegularFile(file);
        const std::string stored =
            readStoredText(o, cp1251Argument("Идентификатор настроек", o.positional[1]));
        const ConfigurationDifference diff = DiffConfigurationTexts(stored, readWholeFile(file));
        WriteDifference(out, diff, o.json);
        return diff.empty() ? 0 : 1;
    });
}

int dbPut(const DbOptions& o, std::ostream& out) {
    needArgs(o, 3, "db put takes DB ID FILE");
    const std::string id = cp1251Argument("Идентификатор настроек", o.positional[1]);
    if (const auto problem = db::IdentifierProblem(id)) throw std::runtime_error(*problem);
    const std::string& file = o.positional[2];
    RequireRegularFile(file);
    const std::string text = readWholeFile(file);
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
    std::optional<std::string> base;
    if (o.ifStored) {
        RequireRegularFile(*o.ifStored);
        base = readWholeFile(*o.ifStored);
    }
    ToolSession session;
    connect(session, o.positional[0], o);
    engineStep("сохранение настроек «" + cp1251::toUtf8(id) + "»");
    db::OfficeStore store(session);
    (void)out;
    // The wait, when asked for, over the same session as the store.
    const auto stored = [&] {
        return o.waitApplied ? waitForExchange(store, id, *o.waitApplied) : 0;
    };
    if (!o.ifStored && !o.ifAbsent) {
        store.store(id, text);
        return stored();
    }
    // Read-modify-write for scripts: the check and the store hold the row.
    const db::ConditionalStore outcome =
        store.conditionalStore(id, text, [&](const std::optional<std::string>& now) {
            return o.ifAbsent ? !now.has_value() : now == base;
        });
    if (outcome == db::ConditionalStore::Stored) return stored();
    const std::string quotedId = "\"" + cp1251::toUtf8(id) + "\"";
    std::cerr << "ats-config db: ";
    if (outcome == db::ConditionalStore::Conflict)
        std::cerr << "настройки " << quotedId
                  << " в БД в этот же момент сохраняет или держит другой сеанс";
    else if (o.ifAbsent)
        std::cerr << "под идентификатором " << quotedId << " уже сохранены настройки";
    else
        std::cerr << "настройки " << quotedId << " в БД изменены после чтения (не совпадают с "
                  << *o.ifStored << ")";
    std::cerr << "; ничего не сохранено\n";
    return kConditionFailed;
}

int runDb(const std::vector<std::string>& args, std::ostream& out) {
    if (args.empty()) throw UsageError("db needs a sub-command");
    const std::string sub = args[0];
    const DbOptions o = parseOptions({args.begin() + 1, args.end()});
    if (o.continueOnError && sub != "upgrade")
        throw UsageError("--continue-on-error belongs to db upgrade");
    if (o.json && sub != "diff" && !(sub == "list" && o.status))
        throw UsageError("--json belongs to db diff and db list --status");
    if (o.status && sub != "list") throw UsageError("--status belongs to db list");
    if (o.waitApplied && sub != "put") throw UsageError("--wait-applied belongs to db put");
    if (o.force && sub != "put") throw UsageError("--force belongs to db put");
    if ((o.ifStored || o.ifAbsent) && sub != "put")
        throw UsageError("--if-stored and --if-absent belong to db put");
    if (o.ifStored && o.ifAbsent)
        throw UsageError("--if-stored and --if-absent exclude each other");
    if (o.timeout > 0) SetTimeLimit(std::chrono::seconds(o.timeout));
    EngineOperation engine("db " + sub, o.positional.empty() ? "" : o.positional[0]);
    g_engine = &engine;
    struct Unmark {
        ~Unmark() { g_engine = nullptr; }
    } unmark;
    if (sub == "create") return dbCreate(o, out);
    if (sub == "upgrade") return dbUpgrade(o, out);
    if (sub == "release") return dbRelease(o, out);
    if (sub == "list") return dbList(o, out);
    if (sub == "get") return dbGet(o, out);
    if (sub == "put") return dbPut(o, out);
    if (sub == "diff") return dbDiff(o, out);
    if (sub == "status") return dbStatus(o, out);
    if (sub == "wait") return dbWait(o, out);
    throw UsageError("unknown db sub-command " + sub);
}

}  // namespace

std::vector<Command> dbCommands() {
    return {
        {"db", "SUB-COMMAND DB [ARGS...] [--user NAME] [--password-file FILE]",
         "work with a settings database",
         "DB is a connect string exactly as the editor's panel takes it: a bare path opens a\n"
         "local database file in-process, \"host:path\" or \"host/port:path\" goes to a server.\n"
         "--user NAME          user name (default SYSDBA)\n"
         "--password-file FILE the password is the first line of FILE (\"-\" reads standard\n"
         "                     input); it is never taken from the command line\n"
         "--timeout SECONDS    end the command with exit code 1 when it takes longer (the\n"
         "                     running call is cancelled); a connect waits at most 15 s\n"
         "                     without it. SIGINT and SIGTERM end any command promptly\n"
         "                     (exit codes 130 and 143), even while the server does not answer\n\n"
         "Sub-commands:\n"
         "  create DB          create the database and build its schema to the required release;\n"
         "                     a database it created but could not build is removed again\n"
         "  upgrade DB [--continue-on-error]\n"
         "                     bring the schema to the required release; stops at the first\n"
         "                     failed statement unless told to go on (each failure is recorded)\n"
         "  release DB         print the stored and the required release\n"
         "  list DB [--status [--json]]\n"
         "                     the identifiers of transit configurations, one per line; with\n"
         "                     --status each followed by a tab and its state: \"pending\"\n"
         "                     (stored, not yet taken by the exchange) or \"applied\" (taken);\n"
         "                     with --json as [{\"id\": ..., \"state\": ...}]\n"
         "  status DB ID       the state of ID: \"pending\", \"applied\", or \"absent\" (exit 1)\n"
         "                     when nothing is stored under it\n"
         "  get DB ID          the configuration text stored under ID, bytes unchanged\n"
         "  put DB ID FILE [--force] [--if-stored BASE | --if-absent] [--wait-applied SECONDS]\n"
         "                     store FILE's text under ID, after checking it reads as a\n"
         "                     configuration; a text without any section or with a NUL byte\n"
         "                     is refused unless --force. --if-stored BASE stores only while\n"
         "                     the text stored under ID is byte for byte BASE's (the file it\n"
         "                     was changed from, as \"db get\" printed it); --if-absent only\n"
         "                     while nothing is stored under ID. Otherwise nothing is stored\n"
         "                     and the exit code is 3, also when another session stores or\n"
         "                     holds the same identifier at that moment. --wait-applied then\n"
         "                     waits as \"db wait\" does\n"
         "  wait DB ID SECONDS wait until the exchange has taken the text stored under ID:\n"
         "                     exit 0 once taken (at once when it is already), 4 when SECONDS\n"
         "                     pass first; the state is read at most twice a second over one\n"
         "                     connection\n"
         "  diff DB ID FILE [--json]\n"
         "                     compare the configuration stored under ID (as A) with FILE (as B)\n"
         "                     as \"ats-config diff\" does; exit 0 the same, 1 different, 2 "
         "trouble\n\n"
         "No command but the exchange's own read takes a configuration: list, status, get, diff\n"
         "and wait leave the state of what they read as it was.\n\n"
         "Exit codes: 0 success, 1 failure (message on standard error), 2 wrong usage,\n"
         "3 the condition of put --if-stored / --if-absent did not hold, or another session\n"
         "stored under the identifier at the same moment (nothing stored), 4 the exchange had not\n"
         "taken the text when the wait of put --wait-applied or wait ended (the text stays "
         "stored).\n",
         runDb},
    };
}

}  // namespace ats::cli
