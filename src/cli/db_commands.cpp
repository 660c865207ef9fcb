#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>

#include "cli/cli.h"
#include "config/configuration_io.h"
#include "config/cp1251.h"
#include "config/file_io.h"
#include "config/text_util.h"
#include "db/res_utils.h"
#include "db/session.h"
#include "db/update_run.h"

namespace ats::cli {
namespace {

constexpr int kTransitDataType = 2;

struct DbOptions {
    std::vector<std::string> positional;
    std::string user = "SYSDBA";
    std::string password;
    bool continueOnError = false;
};

std::string readPassword(const std::string& file) {
    std::string text;
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        if (!fileExists(file)) throw FileNotFound(file);
        text = readWholeFile(file);
    }
    // The first line is the password; its line end is not part of it.
    const std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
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
        } else if (a.rfind("--", 0) == 0) {
            throw UsageError("unknown option " + a);
        } else {
            o.positional.push_back(a);
        }
    }
    if (!passwordFile.empty()) o.password = readPassword(passwordFile);
    return o;
}

// Connect strings, identifiers and user names are CP1251 like everything the
// database holds; the command line is UTF-8.
void connect(db::DbSession& session, const std::string& database, const DbOptions& o) {
    // Names of the system: the client gets them as UTF-8, as given.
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

// Brings the attached database to the required release; true when it got
// there without a failed statement.
bool upgrade(db::DbSession& session, const DbOptions& o, std::ostream& out) {
    const int release = db::ReadDbRelease(session);
    const int required = db::RequiredRelease();
    if (release > required) throw std::runtime_error(std::string(db::kDatabaseTooNewMessage));
    if (release == required) {
        out << "release " << release << " is current" << std::endl;
        return true;
    }
    ConsoleUpdate console(out, o.continueOnError);
    const db::UpdateOutcome outcome = db::RunDbUpdate(session, release, required, console);
    const int now = db::ReadDbRelease(session);
    out << "release " << now << (outcome.success && now == required ? "" : " (with errors)")
        << std::endl;
    return outcome.success && now == required;
}

void needArgs(const DbOptions& o, std::size_t n, const char* what) {
    if (o.positional.size() != n) throw UsageError(what);
}

int dbCreate(const DbOptions& o, std::ostream& out) {
    needArgs(o, 1, "db create takes DB");
    db::DbSession session;
    session.create(o.positional[0], o.user, o.password);
    // As the panel does: the creation's attachment is closed and the schema
    // is built over a normal connection.
    connect(session, o.positional[0], o);
    return upgrade(session, o, out) ? 0 : 1;
}

int dbUpgrade(const DbOptions& o, std::ostream& out) {
    needArgs(o, 1, "db upgrade takes DB");
    db::DbSession session;
    connect(session, o.positional[0], o);
    return upgrade(session, o, out) ? 0 : 1;
}

int dbRelease(const DbOptions& o, std::ostream& out) {
    needArgs(o, 1, "db release takes DB");
    db::DbSession session;
    connect(session, o.positional[0], o);
    out << db::ReadDbRelease(session) << ' ' << db::RequiredRelease() << '\n';
    return 0;
}

int dbList(const DbOptions& o, std::ostream& out) {
    needArgs(o, 1, "db list takes DB");
    db::DbSession session;
    connect(session, o.positional[0], o);
    session.query(
        "SELECT PKEY FROM TB_OFFICE_DATA WHERE DATATYPE=" + std::to_string(kTransitDataType), {},
        [&](db::Statement& st) { out << cp1251::toUtf8(st.text(0)) << '\n'; });
    return 0;
}

std::string notFound(const std::string& id) {
    return "Настройки с идентификатором \"" + cp1251::toUtf8(id) + "\" в БД не найдены!";
}

int dbGet(const DbOptions& o, std::ostream& out) {
    needArgs(o, 2, "db get takes DB ID");
    const std::string id = cp1251Argument("Идентификатор настроек", o.positional[1]);
    db::DbSession session;
    connect(session, o.positional[0], o);
    std::optional<std::string> text;
    session.query(
        "SELECT OUTDATA FROM SP_GETDATABYID(?)", [&](db::Statement& st) { st.bindText(0, id); },
        [&](db::Statement& st) {
            if (!text) text = st.optionalBlobText(0);
        });
    if (!text) throw std::runtime_error(notFound(id));
    out << *text;
    return 0;
}

int dbPut(const DbOptions& o, std::ostream& out) {
    needArgs(o, 3, "db put takes DB ID FILE");
    const std::string id = cp1251Argument("Идентификатор настроек", o.positional[1]);
    if (trimView(id).empty()) throw std::runtime_error("Не задан идентификатор настроек!");
    const std::string& file = o.positional[2];
    if (!fileExists(file)) throw FileNotFound(file);
    const std::string text = readWholeFile(file);
    {
        // Refuse what the editor could not open before it reaches an exchange.
        IniDocument doc;
        doc.parse(text);
        auto config = std::make_unique<TransitConfiguration>();
        ReadConfiguration(doc, config->incoming, config->outgoing);
    }
    db::DbSession session;
    connect(session, o.positional[0], o);
    session.query("SELECT * FROM SP_SETDATABYID(?, ?, ?)", [&](db::Statement& st) {
        st.bindText(0, id);
        st.bindInteger(1, kTransitDataType);
        st.bindBlobText(2, text);
    });
    (void)out;
    return 0;
}

int runDb(const std::vector<std::string>& args, std::ostream& out) {
    if (args.empty()) throw UsageError("db needs a sub-command");
    const std::string sub = args[0];
    const DbOptions o = parseOptions({args.begin() + 1, args.end()});
    if (o.continueOnError && sub != "upgrade")
        throw UsageError("--continue-on-error belongs to db upgrade");
    if (sub == "create") return dbCreate(o, out);
    if (sub == "upgrade") return dbUpgrade(o, out);
    if (sub == "release") return dbRelease(o, out);
    if (sub == "list") return dbList(o, out);
    if (sub == "get") return dbGet(o, out);
    if (sub == "put") return dbPut(o, out);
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
         "                     input); it is never taken from the command line\n\n"
         "Sub-commands:\n"
         "  create DB          create the database and build its schema to the required release\n"
         "  upgrade DB [--continue-on-error]\n"
         "                     bring the schema to the required release; stops at the first\n"
         "                     failed statement unless told to go on (each failure is recorded)\n"
         "  release DB         print the stored and the required release\n"
         "  list DB            the identifiers of transit configurations, one per line\n"
         "  get DB ID          the configuration text stored under ID, bytes unchanged\n"
         "  put DB ID FILE     store FILE's text under ID, after checking it reads as a "
         "configuration\n\n"
         "Exit codes: 0 success, 1 failure (message on standard error), 2 wrong usage.\n",
         runDb},
    };
}

}  // namespace ats::cli
