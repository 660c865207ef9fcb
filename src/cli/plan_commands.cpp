// plan, apply, confirm, pending, rollback: a folder of configurations, one
// per office, brought into a settings database in one step, shown first,
// and put back unless it is confirmed in time.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/db_tool.h"
#include "cli/engine_crash.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "cli/plan_file.h"
#include "config/configuration_check.h"
#include "config/configuration_diff.h"
#include "config/cp1251.h"
#include "config/file_io.h"
#include "db/office_apply.h"
#include "db/office_history.h"
#include "db/office_store.h"
#include "db/res_utils.h"
#include "db/session.h"
#include "db/sha256.h"
#include "db/update_run.h"

namespace ats::cli {
namespace {

using nlohmann::ordered_json;

// Exit codes beside 0, 1 and 2: what moved since the plan (nothing stored),
// or an office left alone by a put-back; the exchange had not taken every
// office when the wait ended; the apply was not confirmed in time and is put
// back.
constexpr int kMoved = 3;
constexpr int kNotApplied = 4;
constexpr int kPutBack = 5;

// How often a waiting apply looks whether it was confirmed.
constexpr std::chrono::milliseconds kConfirmPoll{500};

// How long a put-back after a signal may take before the process is ended
// anyway: each of its calls is bounded by the call time-out, and a put-back
// of a few dozen offices is a handful of them.
constexpr std::chrono::seconds kPutBackGrace{120};

// The session a signal or the time limit cancels while it lives.
class ToolSession : public db::DbSession {
public:
    // The session is registered by its address, which is why copying is ruled out. One such object
    // should live at a time: a second would take over the registration, and the end of either
    // would clear it.
    ToolSession() { SetInterruptedSession(this); }
    // Runs before the destructor of DbSession, so the registration is gone while the session is
    // still whole.
    ~ToolSession() { SetInterruptedSession(nullptr); }
    ToolSession(const ToolSession&) = delete;
    ToolSession& operator=(const ToolSession&) = delete;
};

// Reads the words of one command that has no sub-commands, so its path serves as the group too.
// CheckCompanions is not needed: CheckOptionPlaces already refuses an option that lacks its
// companion. A word with a single dash stays an argument, as an identifier may begin with one.
ParsedArgs parse(const char* path, const std::vector<std::string>& args) {
    ParsedArgs parsed = ParseArgs(args, OptionsOf(path), OptionSyntax::DoubleDash);
    CheckOptionPlaces(parsed, path, path);
    return parsed;
}

// Each command here calls this right after connecting and before it uses OfficeHistory or
// OfficeApply. The release is read only when the check has failed, to name it in the message.
void requireHistory(db::DbSession& session) {
    if (db::KeepsHistory(session)) return;
    throw std::runtime_error(
        "БД не хранит истории настроек, на которой держатся план и применение: её ведут БД "
        "выпуска 4 и новее (выпуск этой БД " +
        std::to_string(db::ReadDbRelease(session)) + "); обновите её: ats-config db upgrade");
}

// Identifiers are held in code page 1251 throughout and converted only where they are shown or
// written as JSON.
std::string quoted(const std::string& id) {
    return "\"" + cp1251::ToUtf8(id) + "\"";
}

std::string versionText(const std::optional<int>& v) {
    return v ? std::to_string(*v) : std::string("нет");
}

// An absent value becomes null, which keeps it apart from an empty text or a zero.
ordered_json optionalJson(const std::optional<std::string>& text) {
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

ordered_json optionalJson(const std::optional<int>& number) {
    return number ? ordered_json(*number) : ordered_json(nullptr);
}

// ------------------------------------------------------------------ plan

// One configuration of the folder.
struct FolderFile {
    // Absolute, because runPlan makes the folder absolute before it is read.
    std::filesystem::path path;
    std::string identifier;  // CP1251
    // The file's bytes as read, with no conversion: the comparison with the stored text and the
    // SHA-256 both depend on them exactly.
    std::string text;
};

// New means that no stored text was found to compare with, so it also covers an identifier whose
// latest version is not a text; such a row still carries that version as its base.
enum class PlanState { New, Changed, Unchanged, OnlyInDatabase };

// These names go into the JSON of the plan as well as the printed lines, and the help of plan
// quotes them, so a change here has to be made there too.
const char* stateName(PlanState s) {
    switch (s) {
        case PlanState::New:
            return "new";
        case PlanState::Changed:
            return "changed";
        case PlanState::Unchanged:
            return "unchanged";
        case PlanState::OnlyInDatabase:
            return "only-in-db";
    }
    return "";
}

// The case of the extension does not matter: "ID.DEF" counts. A file called just ".def" does not,
// since std::filesystem sees a name without an extension there.
bool isConfigurationName(const std::filesystem::path& name) {
    std::string ext = name.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".def" || ext == ".cfg";
}

// Why the file cannot be part of a plan, or nothing; `force` lets a text
// through that check finds would lose data on the next save.
std::optional<std::string> fileProblem(const FolderFile& f, bool force) {
    // Stands before the test of `force`, so a file without any section or with a NUL byte is
    // refused even when forced.
    if (!LooksLikeConfiguration(f.text))
        return "не похож на файл конфигурации (в нём нет ни одного раздела или есть байт NUL)";
    if (force) return std::nullopt;
    int errors = 0;
    std::string first;
    for (const ConfigurationFinding& finding : CheckConfigurationText(f.text)) {
        if (finding.level != FindingLevel::Error) continue;
        // Only errors are counted, warnings and the like pass. The first message is kept as a
        // sample and the rest only add to the number.
        if (errors++ == 0) first = finding.message;
    }
    if (errors == 0) return std::nullopt;
    return "проверка находит, что при сохранении пропадёт часть настроек (ошибок: " +
           std::to_string(errors) + "; первая: " + first +
           "); ats-config check покажет все, --force включит файл в план";
}

// The configurations of `dir`, by file name; every file that cannot be part
// of a plan is named on `err`. False when any was.
bool readFolder(const std::filesystem::path& dir, bool force, std::vector<FolderFile>& files,
                std::ostream& err) {
    std::error_code ec;
    // The overload with an error code does not throw, so a folder that is missing or cannot be
    // examined ends in the message below.
    if (!std::filesystem::is_directory(dir, ec))
        throw std::runtime_error("Каталог \"" + dir.string() + "\" не найден или не каталог");
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (isConfigurationName(entry.path().filename())) paths.push_back(entry.path());
    }
    // The order in which a directory is listed is unspecified; sorting makes the plan, its lines
    // and the choice of which duplicate is refused the same on each run.
    std::sort(paths.begin(), paths.end());
    bool ok = true;
    std::map<std::string, std::filesystem::path> byIdentifier;
    for (const std::filesystem::path& path : paths) {
        // Notes the fault and lets the loop go on, so one run names every unsuitable file instead
        // of stopping at the first.
        const auto fail = [&](const std::string& why) {
            err << "ats-config plan: " << path.string() << ": " << why << '\n';
            ok = false;
        };
        FolderFile f;
        f.path = path;
        try {
            // The identifier is the file name without its last extension, so "A.B.def" stands for
            // "A.B".
            f.identifier = cp1251::FromUtf8(path.stem().string());
        } catch (const cp1251::Unrepresentable& e) {
            fail(std::string("имя файла не годится в идентификатор настроек: ") + e.what());
            continue;
        }
        if (const auto problem = db::IdentifierProblem(f.identifier)) {
            fail("имя файла не годится в идентификатор настроек: " + *problem);
            continue;
        }
        // With "7.cfg" and "7.def" in the folder the sorted order takes "7.cfg" first, and "7.def"
        // is refused with the name of the other. The identifier is claimed before the file is
        // read, so a duplicate is reported even if the first file then turns out to be unreadable.
        if (const auto [at, fresh] = byIdentifier.emplace(f.identifier, path); !fresh) {
            fail("тот же идентификатор настроек, что у файла " + at->second.string());
            continue;
        }
        try {
            RequireRegularFile(path.string());
            f.text = ReadWholeFile(path);
        } catch (const FileNotFound&) {
            fail("файл не найден");
            continue;
        } catch (const std::exception& e) {
            fail(e.what());
            continue;
        }
        if (const auto problem = fileProblem(f, force)) {
            fail(*problem);
            continue;
        }
        // Reached only by files that passed each check above; the result still is false if another
        // one failed, and runPlan then drops the whole list.
        files.push_back(std::move(f));
    }
    return ok;
}

ordered_json summaryJson(const DifferenceSummary& s) {
    const auto directions = [](const DifferenceSummary::Directions& d) {
        return ordered_json{{"added", d.added}, {"removed", d.removed}, {"changed", d.changed}};
    };
    return ordered_json{
        {"incoming", directions(s.incoming)},
        {"outgoing", directions(s.outgoing)},
        {"routes",
         {{"opened", s.routesOpened}, {"closed", s.routesClosed}, {"changed", s.routesChanged}}}};
}

// The counts of summaryJson on one line, for instance "incoming +2 -0 ~1, outgoing +0 -0 ~0,
// routes opened 3, closed 1, changed 0", where "~" marks what changed in place.
std::string summaryText(const DifferenceSummary& s) {
    const auto directions = [](const char* name, const DifferenceSummary::Directions& d) {
        return std::string(name) + " +" + std::to_string(d.added) + " -" +
               std::to_string(d.removed) + " ~" + std::to_string(d.changed);
    };
    return directions("incoming", s.incoming) + ", " + directions("outgoing", s.outgoing) +
           ", routes opened " + std::to_string(s.routesOpened) + ", closed " +
           std::to_string(s.routesClosed) + ", changed " + std::to_string(s.routesChanged);
}

// A path as JSON carries it: UTF-8. A name of the system that is not is
// refused rather than written with a substitute that apply would not find.
std::string utf8Path(const std::filesystem::path& path) {
    // The dump serves as the test: by default nlohmann::json throws a type_error for a string that
    // is not valid UTF-8. Its result is thrown away and the bytes are returned unchanged.
    const std::string bytes = path.string();
    try {
        (void)ordered_json(bytes).dump();
    } catch (const ordered_json::type_error&) {
        throw std::runtime_error("Путь \"" + bytes + "\" не в UTF-8: в план его не записать");
    }
    return bytes;
}

// Compares a folder with the database and writes nothing to the latter. The folder is read
// completely first, then each file is held against the latest stored version, and last come the
// stored identifiers that have no file. The result is 0 or 1 as for a diff, and 2 when a file is
// unsuitable.
int runPlan(const std::vector<std::string>& args, const Io& io) {
    const ParsedArgs parsed = parse("plan", args);
    if (parsed.positional.size() != 2) throw UsageError("plan takes DB DIR");
    return RunAsDiff("plan", io.err, [&] {
        const DbLogin login = ReadDbLogin(parsed, io.in);
        // The limit starts to run only after the login was read, so waiting for a password on
        // standard input is not counted. Zero leaves the run unbounded.
        if (login.timeout > 0) SetTimeLimit(std::chrono::seconds(login.timeout));
        const std::string& database = parsed.positional[0];
        // The plan records the paths built from this one; made absolute, they do not depend on the
        // directory in which the plan is used later.
        const std::filesystem::path dir = std::filesystem::absolute(parsed.positional[1]);
        std::vector<FolderFile> files;
        // Returns before a session exists, so a folder with an unsuitable file never leads to a
        // connection.
        if (!readFolder(dir, parsed.has("--force"), files, io.err)) return 2;

        EngineOperation engine("plan", database);
        ToolSession session;
        ConnectForTool(session, database, login);
        requireHistory(session);
        engine.step("чтение настроек для плана");
        db::OfficeHistory history(session);
        ordered_json offices = ordered_json::array();
        bool changes = false;
        std::vector<std::string> lines;
        std::vector<std::string> inFolder;
        for (const FolderFile& f : files) {
            inFolder.push_back(f.identifier);
            // The text is read by this very number, so the recorded base and the compared text
            // belong together even if someone stores a newer version in between.
            const std::optional<int> base = history.latest(f.identifier);
            std::optional<std::string> stored;
            if (base) {
                const db::VersionText v = history.text(f.identifier, *base);
                if (v.kind == db::VersionText::Kind::Text) stored = v.text;
            }
            PlanState state = PlanState::New;
            std::optional<DifferenceSummary> summary;
            // A comparison byte by byte: a difference in nothing but line ends or spacing already
            // makes the office "changed", even when the summary then counts nothing.
            if (stored && *stored == f.text) {
                state = PlanState::Unchanged;
            } else if (stored) {
                state = PlanState::Changed;
                summary = SummarizeDifference(DiffConfigurationTexts(*stored, f.text));
            }
            // Only files can set this. An identifier that exists just in the database is listed
            // below but does not turn the exit code into 1.
            changes = changes || state != PlanState::Unchanged;
            // The checksum is taken from the text compared above and not from a second read, so
            // the plan vouches for exactly what was examined. ordered_json keeps the keys in the
            // order written here.
            ordered_json row{{"id", cp1251::ToUtf8(f.identifier)},
                             {"state", stateName(state)},
                             {"file", utf8Path(f.path)},
                             {"base", optionalJson(base)},
                             {"sha256", db::Sha256Hex(f.text)}};
            if (summary) row["summary"] = summaryJson(*summary);
            offices.push_back(std::move(row));
            std::string line = std::string(stateName(state)) + "\t" + cp1251::ToUtf8(f.identifier);
            if (summary) line += "\t" + summaryText(*summary);
            lines.push_back(std::move(line));
        }
        engine.step("чтение списка идентификаторов");
        std::vector<std::string> stored = db::OfficeStore(session).list();
        // Sorted by the bytes of code page 1251, before the conversion for output.
        std::sort(stored.begin(), stored.end());
        for (const std::string& id : stored) {
            if (std::find(inFolder.begin(), inFolder.end(), id) != inFolder.end()) continue;
            // Such a row has no "file" and no "sha256", since there is nothing to store for it.
            offices.push_back({{"id", cp1251::ToUtf8(id)},
                               {"state", stateName(PlanState::OnlyInDatabase)},
                               {"base", optionalJson(history.latest(id))}});
            lines.push_back(std::string(stateName(PlanState::OnlyInDatabase)) + "\t" +
                            cp1251::ToUtf8(id) + "\tleft as it is");
        }
        // Everything needed has been read, so the connection is not held open while the result is
        // written.
        session.disconnect();
        const ordered_json plan{{"format", kPlanFormat},
                                {"version", kPlanVersion},
                                {"database", database},
                                {"directory", utf8Path(dir)},
                                {"offices", std::move(offices)}};
        const std::string json = plan.dump(2) + "\n";
        if (const std::string* out = parsed.value("--out")) ReplaceFileAtomically(*out, json);
        if (parsed.has("--json")) {
            io.out << json;
        } else {
            for (const std::string& line : lines) io.out << line << '\n';
        }
        return changes ? 1 : 0;
    });
}

// ------------------------------------------------------------------ apply

std::vector<PlannedOffice> readPlan(const std::string& file) {
    RequireRegularFile(file);
    return ParsePlan(ReadWholeFile(file), file);
}

// The default comment of an apply's versions: the plan's file name, when
// it can be stored.
std::string planMessage(const std::string& file) {
    // Just the file name, without its directories. MessageArgument throws for a text it does not
    // accept; the second form then leaves the name out, so an odd file name cannot keep an apply
    // from running.
    const std::string name = std::filesystem::path(file).filename().string();
    try {
        return MessageArgument("по плану " + name);
    } catch (const std::exception&) {
        return MessageArgument("по плану");
    }
}

// Either version may be missing on its own: found 9 with expected 7 means a newer store, nothing
// found means the settings are gone, and nothing expected means they appeared after the plan was
// made.
void printMoved(std::ostream& err, const std::vector<db::MovedOffice>& moved) {
    for (const db::MovedOffice& m : moved)
        err << "ats-config apply: настройки " << quoted(m.identifier)
            << " изменены после составления плана: "
            << (m.found ? "в БД версия " + std::to_string(*m.found) : std::string("в БД их нет"))
            << (m.expected ? ", план составлен от версии " + std::to_string(*m.expected)
                           : std::string(", а план составлен, когда их в БД не было"))
            << '\n';
}

// Waits until the exchange has taken every office, over the apply's session.
int waitForExchange(db::DbSession& session, const std::vector<db::AppliedOffice>& offices,
                    int seconds, std::ostream& err) {
    using Clock = std::chrono::steady_clock;
    // One deadline for all offices together, not one for each: with 30 seconds, an office that
    // takes 20 leaves 10 for those after it. The steady clock keeps it unaffected by changes of
    // the system time.
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    db::OfficeStore store(session);
    for (const db::AppliedOffice& office : offices) {
        // Held at zero once the deadline has passed, so that waitApplied is not handed a negative
        // time.
        const auto left =
            std::max(std::chrono::milliseconds(0),
                     std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
        // PauseUnlessInterrupted is passed as the way to wait, which lets a signal or the time
        // limit end the wait between two looks at the database.
        switch (store.waitApplied(office.identifier, left, PauseUnlessInterrupted)) {
            case db::ApplyWait::Applied:
                // This continues the loop over the offices, whereas the break of the cases below
                // leaves just the switch and leads to the message after it.
                continue;
            case db::ApplyWait::Stopped:
                // The code of the interruption if there was one (130, 143 or 1), else 1 for a wait
                // that stopped without it.
                return InterruptExitCode() != 0 ? InterruptExitCode() : 1;
            case db::ApplyWait::Absent:
                throw std::runtime_error(
                    db::SettingsNotFoundMessage(cp1251::ToUtf8(office.identifier)));
            case db::ApplyWait::NoAnswer:
            case db::ApplyWait::TimedOut:
                break;
        }
        err << "ats-config apply: станция не применила настройки " << quoted(office.identifier)
            << " за " << seconds << " с; они сохранены и ожидают применения\n";
        // The first office not taken ends the wait. The ones after it are not looked at, so the
        // message names a single office and says nothing about the others.
        return kNotApplied;
    }
    return 0;
}

// Says what a put-back did; kMoved when it left an office alone, else `done`.
int reportPutBack(const db::PutBackOutcome& back, int applyId, const char* command, int done,
                  const Io& io) {
    // `done` is the code for a put-back that went through completely: runApply passes kPutBack,
    // since its apply did not last, and runRollback passes 0, since that was the request.
    const std::string head = std::string("ats-config ") + command + ": ";
    switch (back.kind) {
        case db::PutBackOutcome::Kind::Missing:
            io.err << head << "применения " << applyId << " в БД нет\n";
            return 1;
        case db::PutBackOutcome::Kind::NotWaiting:
            io.err << head << "применение " << applyId
                   << (back.state == db::kApplyConfirmed ? " уже подтверждено" : " уже возвращено")
                   << "; ничего не изменено\n";
            return back.state == db::kApplyConfirmed ? 0 : 1;
        case db::PutBackOutcome::Kind::Conflict:
            io.err << head << "применение " << applyId
                   << " или его настройки в этот же момент держит другой сеанс; ничего не "
                      "изменено\n";
            // The same code as for a moved plan: nothing was changed because of another session,
            // and the command can be tried again.
            return kMoved;
        case db::PutBackOutcome::Kind::PutBack:
            break;
    }
    for (const db::AppliedOffice& r : back.restored)
        io.out << "restored\t" << cp1251::ToUtf8(r.identifier) << "\tversion " << r.after << '\n';
    for (const db::MovedOffice& m : back.leftAlone)
        io.err << head << "настройки " << quoted(m.identifier)
               << " сохранены снова после применения (версия " << versionText(m.found)
               << ", применение сделало версию " << versionText(m.expected)
               << "): оставлены как есть\n";
    // A single office left alone outweighs `done`, even if all the others were restored: two
    // restored and one left alone give 3.
    return back.leftAlone.empty() ? done : kMoved;
}

// Puts the apply back over `session`, or over a fresh connection when an
// interruption has closed that one meanwhile.
db::PutBackOutcome putBack(db::DbSession& session, const std::string& database,
                           const DbLogin& login, int applyId, const db::StoreNote& note) {
    // The session may be closed already, or the loss may show only in the call itself; both cases
    // lead to the second connection below. Any other database error is passed on, as a new
    // connection would not cure it.
    if (session.connected()) {
        try {
            return db::OfficeApply(session).putBack(applyId, note);
        } catch (const db::FbError& e) {
            if (!e.isLostConnection()) throw;
        }
    }
    // A plain DbSession and not a ToolSession: it is not registered for cancelling, so a signal
    // that arrives now does not cut off the put-back through it.
    db::DbSession again;
    ConnectForTool(again, database, login);
    return db::OfficeApply(again).putBack(applyId, note);
}

// Works in stages that each may end the command: the arguments, the files against the plan, the
// stored versions against the plan, the store in one step, and then at most one kind of wait. Up
// to the store nothing has been changed, so an early return needs no cleaning up; after it with a
// confirmation pending, the ways out are a confirmation, a put-back by another session or the
// put-back at the end.
int runApply(const std::vector<std::string>& args, const Io& io) {
    const ParsedArgs parsed = parse("apply", args);
    if (parsed.positional.size() != 2) throw UsageError("apply takes DB PLAN");
    const DbLogin login = ReadDbLogin(parsed, io.in);
    if (login.timeout > 0) SetTimeLimit(std::chrono::seconds(login.timeout));
    std::optional<int> waitApplied;
    if (const std::string* s = parsed.value("--wait-applied"))
        waitApplied = ParseSeconds(*s, true, "--wait-applied");
    std::optional<int> confirmWithin;
    if (const std::string* s = parsed.value("--confirm-within"))
        confirmWithin = ParseSeconds(*s, false, "--confirm-within");
    const std::string& database = parsed.positional[0];
    const std::string& planFile = parsed.positional[1];
    // Settled before the files and the database are touched, so a comment that cannot be stored is
    // refused while nothing has happened yet.
    const std::string message = parsed.value("--message") != nullptr
                                    ? MessageArgument(*parsed.value("--message"))
                                    : planMessage(planFile);

    // Every text is read, and held against the plan, before the database is
    // asked anything.
    const std::vector<PlannedOffice> offices = readPlan(planFile);
    std::vector<db::PlannedStore> stores;
    // Remembered instead of returning at once, so that one run names every file that moved and the
    // offices that moved in the database as well.
    bool filesMoved = false;
    for (const PlannedOffice& o : offices) {
        std::string text;
        try {
            RequireRegularFile(o.file);
            // Read once: the text whose checksum is compared below is the same one that is handed
            // to the store, and a change of the file after this point has no effect.
            text = ReadWholeFile(o.file);
        } catch (const FileNotFound&) {
            io.err << "ats-config apply: файл " << o.file << " настроек " << quoted(o.identifier)
                   << " не найден: его не стало после составления плана\n";
            filesMoved = true;
            continue;
        } catch (const std::exception& e) {
            io.err << "ats-config apply: файл " << o.file << " настроек " << quoted(o.identifier)
                   << " не читается: " << e.what() << '\n';
            filesMoved = true;
            continue;
        }
        if (db::Sha256Hex(text) != o.sha256) {
            io.err << "ats-config apply: файл " << o.file << " настроек " << quoted(o.identifier)
                   << " изменён после составления плана\n";
            filesMoved = true;
            continue;
        }
        // The base travels with the text, as the version that must still be the stored one when
        // the office is written. Offices whose file has moved are missing from `stores`, so their
        // base is not examined.
        stores.push_back({o.identifier, o.base, std::move(text)});
    }

    EngineOperation engine("apply", database);
    ToolSession session;
    ConnectForTool(session, database, login);
    requireHistory(session);
    db::OfficeApply apply(session);
    engine.step("проверка плана");
    // An early look that lets all the reasons be reported together. It does not replace the check
    // during the store, which can still answer Moved.
    const std::vector<db::MovedOffice> moved = apply.movedBases(stores);
    printMoved(io.err, moved);
    if (filesMoved || !moved.empty()) {
        io.err << "ats-config apply: ничего не сохранено; составьте план заново\n";
        return kMoved;
    }
    // With no file moved, an empty list means that the plan itself held no office to store. This
    // is a success, and no apply identifier is drawn for it.
    if (stores.empty()) {
        io.out << "nothing to store\n";
        return 0;
    }
    const db::StoreNote note = StoreNoteOf(message);
    std::optional<int> applyId;
    if (confirmWithin) {
        applyId = apply.newApplyId();
        // Printed before the store and flushed by std::endl, so that whoever reads the output
        // knows the number to confirm before the time starts to run.
        io.out << "apply " << *applyId << std::endl;
        // From the commit on, a signal puts the apply back: the process
        // must live long enough for that.
        SetInterruptGrace(kPutBackGrace);
    }
    engine.step("сохранение настроек по плану");
    const db::ApplyOutcome outcome =
        apply.apply(stores, note, applyId, std::chrono::seconds(confirmWithin.value_or(0)));
    // Another session may have stored one of the offices between the early look and this step. The
    // command ends as it does there, with nothing stored.
    if (outcome.kind == db::ApplyOutcome::Kind::Moved) {
        printMoved(io.err, outcome.moved);
        io.err << "ats-config apply: ничего не сохранено; составьте план заново\n";
        return kMoved;
    }
    // Unlike Moved there is no newer version to name here: another session is at work on the same
    // settings at this moment.
    if (outcome.kind == db::ApplyOutcome::Kind::Conflict) {
        io.err << "ats-config apply: настройки из плана в этот же момент сохраняет или держит "
                  "другой сеанс; ничего не сохранено\n";
        return kMoved;
    }
    for (const db::AppliedOffice& o : outcome.offices)
        io.out << "stored\t" << cp1251::ToUtf8(o.identifier) << "\tversion " << o.after << '\n';
    // The waits below can be long, and output to a pipe is buffered; without the flush the reader
    // would learn only at the end what was stored.
    io.out.flush();
    // This wait runs while the session is still registered, so an interruption can cancel a
    // database call in the middle of it.
    if (waitApplied) return waitForExchange(session, outcome.offices, *waitApplied, io.err);
    if (!confirmWithin) return 0;

    // Waiting for the confirmation. Nothing is cancelled now: the reads
    // are bounded by the call time-out, and a signal ends the wait, which
    // then puts everything back.
    SetInterruptedSession(nullptr);
    engine.step("ожидание подтверждения применения " + std::to_string(*applyId));
    using Clock = std::chrono::steady_clock;
    // Measured on this machine's steady clock from the moment the store has returned; the server's
    // clock plays no part in this loop.
    const auto until = Clock::now() + std::chrono::seconds(*confirmWithin);
    db::OfficeApply watch(session);
    // The time limit ends the wait as a signal does, since InterruptExitCode then gives 1.
    while (InterruptExitCode() == 0 && Clock::now() < until) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        // The last pause is cut to what remains: with 200 ms left it waits 200 and not 500. A
        // false result means an interruption, and the loop is left without another look at the
        // database.
        if (!PauseUnlessInterrupted(std::min(left, kConfirmPoll))) break;
        std::optional<db::ApplyRecord> r;
        try {
            // Looked up after the pause, so there is one more look when the time has just run out.
            // An empty result is not treated as a decision, and the wait goes on.
            r = watch.record(*applyId);
        } catch (const db::FbError& e) {
            // Without the link the wait can learn of no confirmation: the
            // put-back below decides over a connection of its own, and finds
            // a confirmation that came meanwhile.
            io.err << "ats-config apply: ожидание подтверждения прервано ошибкой БД: " << e.what()
                   << '\n';
            break;
        }
        if (r && r->state == db::kApplyConfirmed) {
            io.out << "confirmed\n";
            return 0;
        }
        // The offices have been dealt with already, so the command returns here and does not
        // attempt a second put-back.
        if (r && r->state == db::kApplyRolledBack) {
            io.err << "ats-config apply: применение " << *applyId << " возвращено другим сеансом\n";
            return kPutBack;
        }
    }
    // This and timeUp are read once, before the put-back, so that the stored comment, the message
    // and the code returned here agree even if a signal arrives or the time runs out while the
    // put-back is under way.
    const int interrupted = InterruptExitCode();
    const bool timeUp = Clock::now() >= until;
    engine.step("возврат применения " + std::to_string(*applyId));
    // An interruption is named first even if the time is up as well; the last reason remains for a
    // loop that was left because of a database error.
    const std::string why = interrupted != 0 ? " (прервано)"
                            : timeUp         ? " (не подтверждено вовремя)"
                                     : " (ожидание прервано ошибкой БД)";
    // The put-back itself finds out whether the apply is still waiting, so a confirmation that
    // came after the last look in the loop is respected.
    const db::PutBackOutcome back = putBack(
        session, database, login, *applyId,
        StoreNoteOf(MessageArgument("возврат применения " + std::to_string(*applyId) + why)));
    // The confirmation came first, so the settings stay and nothing is reported as returned. After
    // an interruption its code is still the result, for instance 130 beside the output
    // "confirmed".
    if (back.kind == db::PutBackOutcome::Kind::NotWaiting && back.state == db::kApplyConfirmed) {
        io.out << "confirmed\n";
        return interrupted != 0 ? interrupted : 0;
    }
    // Said only if the put-back took place; for the other outcomes reportPutBack gives the
    // explanation by itself.
    if (back.kind == db::PutBackOutcome::Kind::PutBack)
        io.err << "ats-config apply: применение " << *applyId << " не подтверждено"
               << (interrupted != 0 ? std::string(" (прервано)")
                   : timeUp         ? " за " + std::to_string(*confirmWithin) + " с"
                            : std::string(" (ожидание прервано ошибкой БД)"))
               << "; настройки возвращены\n";
    const int code = reportPutBack(back, *applyId, "apply", kPutBack, io);
    // The interruption decides the code over what the put-back reports: 130 after SIGINT, also
    // when an office was left alone.
    return interrupted != 0 ? interrupted : code;
}

// ------------------------------------------------------ confirm, pending, rollback

int applyIdArgument(const std::string& text, const char* command) {
    // The text names the command for the message, so 0 gives "confirm APPLY-ID takes a whole
    // number, at least 1, not 0".
    return ParseCount(text, std::string(command) + " APPLY-ID");
}

// Runs as a process of its own beside the waiting apply and leaves its answer in the database,
// where that apply finds it at its next look. The identifier is checked before the login is read,
// so a mistyped one does not consume standard input.
int runConfirm(const std::vector<std::string>& args, const Io& io) {
    const ParsedArgs parsed = parse("confirm", args);
    if (parsed.positional.size() != 2) throw UsageError("confirm takes DB APPLY-ID");
    const int id = applyIdArgument(parsed.positional[1], "confirm");
    const DbLogin login = ReadDbLogin(parsed, io.in);
    if (login.timeout > 0) SetTimeLimit(std::chrono::seconds(login.timeout));
    EngineOperation engine("confirm", parsed.positional[0]);
    ToolSession session;
    ConnectForTool(session, parsed.positional[0], login);
    requireHistory(session);
    const std::string head = "ats-config confirm: применение " + std::to_string(id);
    switch (db::OfficeApply(session).confirm(id)) {
        case db::ConfirmOutcome::Confirmed:
            io.out << "confirmed\n";
            return 0;
        // Confirming twice is no error: the apply stays in either case, so a repeated call gives 0
        // as well.
        case db::ConfirmOutcome::Already:
            io.out << "confirmed already\n";
            return 0;
        case db::ConfirmOutcome::Late:
            io.err << head
                   << ": срок подтверждения прошёл; не подтверждено (его вернёт ожидающий "
                      "процесс или ats-config rollback)\n";
            return kMoved;
        case db::ConfirmOutcome::PutBack:
            io.err << head << " уже возвращено; не подтверждено\n";
            return kMoved;
        // Another session is deciding about the same apply; which way it goes is not known here,
        // hence a code other than 0.
        case db::ConfirmOutcome::Conflict:
            io.err << head << " в этот же момент возвращает или подтверждает другой сеанс\n";
            return kMoved;
        case db::ConfirmOutcome::Missing:
            // Leaves the switch for the message after it, the one case that gives 1 and not 3.
            break;
    }
    io.err << "ats-config confirm: применения " << id << " в БД нет\n";
    return 1;
}

// Lists the applies that nobody has decided on yet and changes none of them. Without any, the JSON
// form prints an empty array and the other form prints nothing.
int runPending(const std::vector<std::string>& args, const Io& io) {
    const ParsedArgs parsed = parse("pending", args);
    if (parsed.positional.size() != 1) throw UsageError("pending takes DB");
    const DbLogin login = ReadDbLogin(parsed, io.in);
    if (login.timeout > 0) SetTimeLimit(std::chrono::seconds(login.timeout));
    EngineOperation engine("pending", parsed.positional[0]);
    ToolSession session;
    ConnectForTool(session, parsed.positional[0], login);
    requireHistory(session);
    const std::vector<db::ApplyRecord> waiting = db::OfficeApply(session).waiting();
    if (parsed.has("--json")) {
        ordered_json rows = ordered_json::array();
        for (const db::ApplyRecord& r : waiting) {
            ordered_json offices = ordered_json::array();
            for (const db::AppliedOffice& o : r.offices)
                offices.push_back({{"id", cp1251::ToUtf8(o.identifier)},
                                   {"before", optionalJson(o.before)},
                                   {"after", o.after}});
            // An unknown user or computer is null, but a missing comment is an empty string, so a
            // reader need not handle null for "message".
            rows.push_back({{"apply", r.id},
                            {"state", r.overdue ? "overdue" : "waiting"},
                            {"created_at", r.createdAt},
                            {"deadline", r.deadline},
                            {"user", optionalJson(r.dbUser)},
                            {"os_user", optionalJson(r.osUser)},
                            {"computer", optionalJson(r.computer)},
                            {"message", r.message ? cp1251::ToUtf8(*r.message) : std::string()},
                            {"offices", std::move(offices)}});
        }
        // User and computer names are passed on as the database gives them; the replace handler
        // puts a substitute character for bytes that are not UTF-8, where the default would throw
        // and lose the whole list.
        io.out << rows.dump(2, ' ', false, ordered_json::error_handler_t::replace) << '\n';
        return 0;
    }
    for (const db::ApplyRecord& r : waiting) {
        // Joined by commas into a single field, so that the number of tab-separated columns does
        // not depend on the number of offices.
        std::string ids;
        for (const db::AppliedOffice& o : r.offices)
            ids += (ids.empty() ? "" : ",") + cp1251::ToUtf8(o.identifier);
        io.out << r.id << '\t' << (r.overdue ? "overdue" : "waiting") << '\t' << r.createdAt << '\t'
               << r.deadline << '\t' << r.dbUser.value_or("неизвестно") << '\t' << ids << '\t'
               << (r.message ? cp1251::ToUtf8(*r.message) : std::string()) << '\n';
    }
    return 0;
}

// Asks for the same put-back that a waiting apply performs for itself, for one whose process no
// longer runs. It works over a session that an interruption can cancel and does not connect a
// second time after a lost connection.
int runRollback(const std::vector<std::string>& args, const Io& io) {
    const ParsedArgs parsed = parse("rollback", args);
    if (parsed.positional.size() != 2) throw UsageError("rollback takes DB APPLY-ID");
    const int id = applyIdArgument(parsed.positional[1], "rollback");
    const std::string message = parsed.value("--message") != nullptr
                                    ? MessageArgument(*parsed.value("--message"))
                                    : MessageArgument("возврат применения " + std::to_string(id));
    const DbLogin login = ReadDbLogin(parsed, io.in);
    if (login.timeout > 0) SetTimeLimit(std::chrono::seconds(login.timeout));
    EngineOperation engine("rollback", parsed.positional[0]);
    ToolSession session;
    ConnectForTool(session, parsed.positional[0], login);
    requireHistory(session);
    const db::PutBackOutcome back = db::OfficeApply(session).putBack(id, StoreNoteOf(message));
    // Handled here because reportPutBack treats a confirmed apply as a good end and gives 0,
    // whereas someone who asked for a rollback did not get it and must see a failure.
    if (back.kind == db::PutBackOutcome::Kind::NotWaiting && back.state == db::kApplyConfirmed) {
        io.err << "ats-config rollback: применение " << id
               << " подтверждено; его не вернуть (ats-config db restore вернёт версию "
                  "каждых настроек)\n";
        return 1;
    }
    return reportPutBack(back, id, "rollback", 0, io);
}

std::string loginHelp(const char* path) {
    return "\nOptions:\n" + OptionsHelp(OptionsOf(path));
}

}  // namespace

// Each row has the name, the words after it, a short summary, the long help and the function to
// run; the name has to match the path that function gives to parse(). The exit codes in the help
// are written out as digits, so a change of kMoved, kNotApplied or kPutBack has to be repeated in
// these texts.
std::vector<Command> PlanCommands() {
    return {
        {"plan", "DB DIR [--out PLAN] [--json] [--force]",
         "what storing a folder of configurations would change",
         "DIR holds one configuration per office, named ID.def (or ID.cfg). One line per office,\n"
         "tab-separated: \"new\" (nothing stored under ID), \"changed\" with how much (directions\n"
         "added, removed and changed, routes opened, closed and otherwise changed),\n"
         "\"unchanged\", or \"only-in-db\" (stored, no file: left as it is, never deleted).\n"
         "A file whose name code page 1251 cannot hold or is no valid identifier, and one\n"
         "that check finds would lose data (unless --force), are errors naming the file.\n"
         "--out PLAN writes the plan for apply: each office with the version stored now (its\n"
         "base), the SHA-256 of the file's text and the file's path; --json prints it.\n"
         "\nExit codes: 0 nothing would change, 1 something would, 2 trouble.\n" +
             loginHelp("plan"),
         runPlan},
        {"apply", "DB PLAN [--message TEXT] [--wait-applied SECONDS | --confirm-within SECONDS]",
         "store a plan's offices in one step",
         "Stores every office of PLAN in one transaction: the exchange sees all the new texts\n"
         "or none. Each store is a version with TEXT as its comment (else one naming the plan).\n"
         "When an office's stored version is no longer the plan's base, or a file no longer\n"
         "has the plan's checksum, nothing is stored and the exit code is 3.\n"
         "--wait-applied then waits until the exchange has taken every office (exit 4 when not).\n"
         "--confirm-within first prints \"apply N\", stores, and waits: unless \"ats-config\n"
         "confirm DB N\" comes within SECONDS, every office gets back the version it had\n"
         "before, as a new version, and the exit code is 5. SIGINT and SIGTERM during that wait\n"
         "put back at once (exit 130, 143). An office stored again since is left alone (exit 3).\n"
         "A waiting apply whose process was killed stays recorded: see pending and rollback.\n"
         "\nExit codes: 0 stored (and confirmed), 1 failure, 2 wrong usage, 3 the plan moved\n"
         "(nothing stored) or an office was left alone, 4 not taken in time, 5 put back.\n" +
             loginHelp("apply"),
         runApply},
        {"confirm", "DB APPLY-ID", "confirm an apply waiting for confirmation",
         "Confirms the apply, so that it stays. After its deadline the exit code is 3 and\n"
         "nothing is confirmed; an apply put back already gives 3 too; none such gives 1.\n" +
             loginHelp("confirm"),
         runConfirm},
        {"pending", "DB [--json]", "the applies waiting for confirmation",
         "One line per apply waiting for confirmation, tab-separated: its identifier,\n"
         "\"waiting\" or \"overdue\" (its deadline has passed and the process that would put it\n"
         "back is gone), when it was made and its deadline (the database server's clock), the\n"
         "database user, its offices and its comment. --json as [{\"apply\": N, \"state\": "
         "...}].\n" +
             loginHelp("pending"),
         runPending},
        {"rollback", "DB APPLY-ID [--message TEXT]", "put back an apply waiting for confirmation",
         "Every office of the apply whose newest version is still the one the apply made gets\n"
         "back the version it had before, as a new version (an office the apply created is\n"
         "deleted). An office stored again since is left alone and named, and the exit code\n"
         "is 3. A confirmed apply is not put back (exit 1).\n" +
             loginHelp("rollback"),
         runRollback},
    };
}

}  // namespace ats::cli
