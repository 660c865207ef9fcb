// The commands and options the tool declares, held against every place that
// lists them by hand: the usage lines of the help, the man page and the bash
// completion. A command or option added to the tool and forgotten in one of
// them fails here, and so does one listed there that the tool does not take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/options.h"
#include "run_tool.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

using cli::Option;
using cli::OptionValue;
using test::readFileBytes;
using test::runTool;
using test::TempDir;

// What the tool takes in place of a command (handled before any command).
const std::set<std::string> kToolWords = {"help", "--help", "--version", "--paths"};

std::set<std::string> names(const std::vector<const Option*>& options) {
    std::set<std::string> result;
    for (const Option* o : options) result.insert(std::string(o->name));
    return result;
}

std::vector<std::string> commandNames() {
    std::vector<std::string> result;
    for (const cli::Command& c : cli::AllCommands()) result.emplace_back(c.name);
    return result;
}

std::vector<std::string> dbSubNames() {
    std::vector<std::string> result;
    for (const cli::SubCommand& s : cli::DbSubCommands()) result.emplace_back(s.name);
    return result;
}

// Every command path that takes options of its own: the file commands that
// parse options and each db sub-command.
std::vector<std::string> pathsWithOptions() {
    std::vector<std::string> paths;
    for (const std::string& c : commandNames())
        if (c != "db" && !cli::OptionsOf(c).empty()) paths.push_back(c);
    for (const std::string& s : dbSubNames()) paths.push_back("db " + s);
    return paths;
}

// The option as it appears in a usage line: "--if-stored BASE".
std::string withValue(const Option& o) {
    return o.valueName.empty() ? std::string(o.name)
                               : std::string(o.name) + " " + std::string(o.valueName);
}

bool mentions(const std::string& text, const std::string& option) {
    // A whole option: "--json" is not found in "--json-lines".
    for (std::size_t at = text.find(option); at != std::string::npos;
         at = text.find(option, at + 1)) {
        const std::size_t end = at + option.size();
        if (end == text.size() ||
            !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-'))
            return true;
    }
    return false;
}

// The synopsis the help prints for a command path: its Usage line, or for a
// db sub-command its line in the db help.
std::string helpSynopsis(const std::string& path) {
    if (path.rfind("db ", 0) != 0) {
        const auto r = runTool({path, "--help"});
        EXPECT_EQ(r.exitCode, 0) << path;
        return r.out.substr(0, r.out.find('\n'));
    }
    const auto r = runTool({"db", "--help"});
    const std::string head = "\n  " + path.substr(3) + " ";
    const std::size_t at = r.out.find(head);
    if (at == std::string::npos) return "";
    return r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
}

TEST(DeclaredOptions, EachCommandsUsageNamesExactlyItsOptions) {
    for (const std::string& path : pathsWithOptions()) {
        SCOPED_TRACE(path);
        const std::string synopsis = helpSynopsis(path);
        ASSERT_FALSE(synopsis.empty());
        const std::set<std::string> own = names(cli::OptionsOf(path));
        for (const Option& o : cli::Options()) {
            // The options of every db sub-command are in the db help's list.
            if (cli::OptionBelongsTo(o, "db")) continue;
            const bool belongs = own.count(std::string(o.name)) != 0;
            EXPECT_EQ(mentions(synopsis, withValue(o)), belongs) << o.name << " in: " << synopsis;
        }
    }
    const std::string dbHelp = runTool({"db", "--help"}).out;
    for (const Option* o : cli::OptionsOf("db"))
        EXPECT_NE(dbHelp.find("\n" + withValue(*o) + " "), std::string::npos) << o->name;
}

// An option belongs where the table says: elsewhere it is wrong usage, and
// where it belongs it passes the option checks (the command then stops at
// its missing arguments).
TEST(DeclaredOptions, TheParserTakesEachOptionWhereItBelongsOnly) {
    TempDir dir;
    const std::string someFile = (dir / "pw").string();
    test::writeFileBytes(someFile, "secret\n");
    for (const std::string& path : pathsWithOptions()) {
        const bool db = path.rfind("db ", 0) == 0;
        const std::set<std::string> group = names(cli::OptionsUnder("db"));
        for (const Option& o : cli::Options()) {
            SCOPED_TRACE(path + " " + std::string(o.name));
            std::istringstream words(path);
            std::vector<std::string> args{std::istream_iterator<std::string>(words), {}};
            // An option with a value of its kind.
            const auto give = [&](const Option& option) {
                args.emplace_back(option.name);
                if (option.value == OptionValue::File) args.push_back(someFile);
                if (option.value == OptionValue::Text) args.emplace_back("someone");
                if (option.value == OptionValue::Seconds ||
                    option.value == OptionValue::SecondsOrZero ||
                    option.value == OptionValue::Number)
                    args.emplace_back("5");
                if (option.value == OptionValue::Time) args.emplace_back("2026-12-31T14:05:00");
            };
            give(o);
            const bool belongs = cli::OptionBelongsTo(o, path);
            // The option it must come with there, given too.
            for (const cli::OptionPlace& p : o.places)
                if (belongs && p.command == path && !p.with.empty())
                    for (const Option& companion : cli::Options())
                        if (companion.name == p.with) give(companion);
            const auto r = runTool(args);
            EXPECT_EQ(r.exitCode, 2) << r.err;
            const std::string first = r.err.substr(0, r.err.find('\n'));
            if (belongs) {
                EXPECT_NE(first.find(" takes "), std::string::npos) << first;
            } else if (db && group.count(std::string(o.name)) != 0) {
                // Another db sub-command's: named with where it belongs.
                EXPECT_NE(first.find(std::string(o.name)), std::string::npos) << first;
                EXPECT_NE(first.find(" belong"), std::string::npos) << first;
            } else {
                EXPECT_NE(first.find(": unknown option " + std::string(o.name)), std::string::npos)
                    << first;
            }
        }
    }
}

// A message about an option word never repeats what the word carries
// beside the option's name: a value after "=", the rest of a one-dash word,
// a word that is no name at all. Each may be a password typed in the wrong
// place. Digits of a number of seconds may be repeated.
TEST(DeclaredOptions, NoMessageRepeatsWhatAnOptionWordCarries) {
    const std::string noName = "unknown option (not repeated: it is no option's name)";
    const struct Case {
        std::vector<std::string> args;
        std::string message;  // the first line of standard error, after "ats-config COMMAND: "
    } cases[] = {
        {{"db", "list", "x.fdb", "--password=SECRET"}, "unknown option --password"},
        {{"db", "list", "x.fdb", "--user=SECRET"},
         "--user=...: the value follows as the next argument (--user NAME)"},
        {{"db", "put", "x.fdb", "id", "f.def", "--force=SECRET"}, "--force takes no value"},
        {{"db", "list", "x.fdb", "--pass SECRET"}, noName},
        {{"db", "list", "x.fdb", "--=SECRET"}, noName},
        {{"db", "list", "x.fdb", "---SECRET"}, noName},
        {{"db", "list", "x.fdb", "--" + std::string(41, 'S')}, noName},
        {{"db", "list", "x.fdb", "--timeout", "SECRET"},
         "--timeout takes a whole number of seconds (digits only)"},
        {{"db", "list", "x.fdb", "--timeout", "0"},
         "--timeout takes a whole number of seconds, at least 1, not 0"},
        {{"db", "list", "x.fdb", "--timeout", "99999999999"},
         "--timeout takes a whole number of seconds, at most 2147483647"},
        {{"db", "wait", "x.fdb", "id", "-5"},
         "db wait takes a whole number of seconds (digits only)"},
        {{"check", "f.def", "-pSECRET"}, "unknown option -p..."},
        {{"check", "f.def", "-\x01SECRET"}, noName},
        {{"check", "f.def", "--force=SECRET"}, "unknown option --force"},
        {{"check", "f.def", "--json=SECRET"}, "--json takes no value"},
        {{"show", "--SECRET\nok"}, noName},
    };
    for (const auto& c : cases) {
        const auto r = runTool(c.args);
        const std::string what = c.args[0] == "db" ? "db" : c.args[0];
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "ats-config " + what + ": " + c.message);
        EXPECT_EQ(r.err.find("SECRET"), std::string::npos) << r.err.substr(0, 200);
    }
}

// "--" ends the options: every word after it is an argument, "--" among
// them, whichever words count as options on that command's line.
TEST(DeclaredOptions, TwoDashesEndTheOptions) {
    const struct Case {
        std::vector<std::string> args;
        cli::OptionSyntax syntax;
        std::vector<std::string> positional;
        bool json;
    } cases[] = {
        {{"a", "--", "--json", "-x", "--"},
         cli::OptionSyntax::Dash,
         {"a", "--json", "-x", "--"},
         false},
        {{"--json", "--", "-a"}, cli::OptionSyntax::Dash, {"-a"}, true},
        {{"--", "--"}, cli::OptionSyntax::Dash, {"--"}, false},
        {{"db.fdb", "--", "--json", "-id"},
         cli::OptionSyntax::DoubleDash,
         {"db.fdb", "--json", "-id"},
         false},
        {{"db.fdb", "-id", "--json"}, cli::OptionSyntax::DoubleDash, {"db.fdb", "-id"}, true},
    };
    for (const auto& c : cases) {
        const cli::ParsedArgs parsed = cli::ParseArgs(c.args, cli::OptionsOf("check"), c.syntax);
        EXPECT_EQ(parsed.positional, c.positional);
        EXPECT_EQ(parsed.has("--json"), c.json);
    }
    // A command's help is not asked for by a word after "--" either.
    EXPECT_EQ(runTool({"mask", "--", "--help"}).out.rfind("{\"line\":\"--help\"", 0), 0u);
}

// ------------------------------------------------------------ the man page

// A roff escape sequence's text: fonts dropped, \- and \(dq resolved.
std::string unescape(const std::string& in) {
    std::string text;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\' || i + 1 == in.size()) {
            text += in[i];
            continue;
        }
        const char c = in[++i];
        if (c == 'f') {
            ++i;  // \fB, \fR, \fP, \fI
        } else if (c == '(') {
            text += in.substr(i + 1, 2) == "dq" ? "\"" : "?";
            i += 2;
        } else if (c == '-') {
            text += '-';
        } else if (c == 'e') {
            text += '\\';
        }  // \& and the like stand for nothing
    }
    return text;
}

// A roff line as it reads. A macro's arguments (quoted or not) are joined by
// spaces, or without them for the alternating fonts (.BI a " b" reads "a b").
std::string roffText(const std::string& line) {
    if (line.empty() || line[0] != '.') return unescape(line);
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return "";
    const std::string macro = line.substr(1, space - 1);
    std::vector<std::string> args;
    for (std::size_t i = space; i < line.size();) {
        if (line[i] == ' ') {
            ++i;
        } else if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            args.push_back(line.substr(i + 1, end == std::string::npos ? end : end - i - 1));
            i = end == std::string::npos ? line.size() : end + 1;
        } else {
            const std::size_t end = std::min(line.find(' ', i), line.size());
            args.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    const bool alternating = macro.size() == 2 && macro != "TP" && macro != "SH" && macro != "RS" &&
                             macro != "RE" && macro != "IP" && macro != "TH";
    std::string text;
    for (const std::string& a : args) text += (text.empty() || alternating ? "" : " ") + a;
    return unescape(text);
}

struct ManPage {
    std::vector<std::string> lines;

    // The lines of section NAME, up to the next .SH.
    std::vector<std::string> section(const std::string& name) const {
        std::vector<std::string> result;
        bool inside = false;
        for (const std::string& line : lines) {
            if (line.rfind(".SH ", 0) == 0)
                inside = line == ".SH " + name;
            else if (inside)
                result.push_back(line);
        }
        return result;
    }
};

ManPage readManPage() {
    ManPage page;
    std::istringstream text(
        readFileBytes(std::filesystem::path(ATS_SOURCE_DIR) / "packaging/man/ats-config.1.in"));
    for (std::string line; std::getline(text, line);) page.lines.push_back(line);
    return page;
}

// The entries of a list (.TP, then the heading line): the first word of the
// heading and the text of the entry, heading included. `nested` takes the
// entries between .RS and .RE, otherwise those outside them.
std::vector<std::pair<std::string, std::string>> manEntries(const std::vector<std::string>& lines,
                                                            bool nested) {
    std::vector<std::pair<std::string, std::string>> entries;
    int depth = 0;
    bool open = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == ".RS") ++depth;
        if (line == ".RE") --depth;
        const bool here = (depth > 0) == nested;
        if (line == ".TP" || line == ".RS" || line == ".RE" || line == ".IP") {
            open = false;
            if (line == ".TP" && here && i + 1 < lines.size()) {
                std::istringstream heading(roffText(lines[i + 1]));
                std::string word;
                heading >> word;
                entries.emplace_back(word, "");
                open = true;
            }
            continue;
        }
        if (open) entries.back().second += roffText(line) + "\n";
    }
    return entries;
}

const std::string* entryOf(const std::vector<std::pair<std::string, std::string>>& entries,
                           const std::string& name) {
    for (const auto& [word, text] : entries)
        if (word == name) return &text;
    return nullptr;
}

TEST(DeclaredOptions, TheManPageDescribesEachCommandAndOptionAndNoOther) {
    const ManPage page = readManPage();
    std::string synopsis;
    for (const std::string& line : page.section("SYNOPSIS")) synopsis += roffText(line) + "\n";
    const auto commands = manEntries(page.section("COMMANDS"), false);
    const auto subs = manEntries(page.section("COMMANDS"), true);

    const std::vector<std::string> declared = commandNames();
    const std::vector<std::string> declaredSubs = dbSubNames();
    for (const std::string& c : declared) {
        EXPECT_NE(synopsis.find("ats-config " + c + "\n"), std::string::npos) << c;
        EXPECT_NE(entryOf(commands, c), nullptr) << c;
    }
    for (const std::string& s : declaredSubs) EXPECT_NE(entryOf(subs, s), nullptr) << "db " << s;
    for (const auto& [word, text] : commands)
        EXPECT_NE(std::find(declared.begin(), declared.end(), word), declared.end()) << word;
    for (const auto& [word, text] : subs)
        EXPECT_NE(std::find(declaredSubs.begin(), declaredSubs.end(), word), declaredSubs.end())
            << "db " << word;

    // Every option in OPTIONS with its value, and in the entry of each command
    // it belongs to unless it belongs to every db sub-command.
    std::string options;
    for (const std::string& line : page.section("OPTIONS")) options += roffText(line) + "\n";
    for (const Option& o : cli::Options()) {
        SCOPED_TRACE(std::string(o.name));
        EXPECT_TRUE(mentions(options, withValue(o)));
        if (cli::OptionBelongsTo(o, "db")) continue;
        for (const cli::OptionPlace& p : o.places) {
            const std::string path(p.command);
            const std::string* entry =
                path.rfind("db ", 0) == 0 ? entryOf(subs, path.substr(3)) : entryOf(commands, path);
            ASSERT_NE(entry, nullptr) << path;
            EXPECT_TRUE(mentions(*entry, std::string(o.name))) << path << ":\n" << *entry;
        }
    }
    // And no option the tool does not take.
    std::set<std::string> known = kToolWords;
    for (const Option& o : cli::Options()) known.insert(std::string(o.name));
    const std::string text = options + synopsis;
    const auto partOfName = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
    };
    for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        if (at > 0 && partOfName(text[at - 1])) continue;
        std::size_t end = at + 2;
        while (end < text.size() && partOfName(text[end])) ++end;
        if (end > at + 2) {
            EXPECT_EQ(known.count(text.substr(at, end - at)), 1u) << text.substr(at, end - at);
        }
    }
}

// ------------------------------------------------------------ the completion

// What the completion offers when bash completes each of a list of command
// lines (the last word the one being typed): a line "reply:WORD" for each
// offer and "filedir:PATTERN" when it hands over to file names. One bash
// answers them all.
class Completion {
public:
    std::size_t ask(const std::vector<std::string>& words) {
        std::string line = "ask";
        for (const std::string& w : words) line += " '" + w + "'";
        script_ += line + "\n";
        return asked_++;
    }

    std::vector<std::string> answers() const {
        TempDir dir;
        const auto script = dir / "complete.sh";
        test::writeFileBytes(script, R"sh(
_init_completion() {
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
}
_filedir() { echo "filedir:${1-}"; }
source "$1"
ask() {
    COMPREPLY=()
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    _ats_config
    for w in "${COMPREPLY[@]}"; do echo "reply:$w"; done
    echo "--"
}
)sh" + script_);
        const std::string command = "bash '" + script.string() + "' '" +
                                    std::string(ATS_SOURCE_DIR) +
                                    "/packaging/bash-completion/ats-config'";
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buf[4096];
            while (const std::size_t got = std::fread(buf, 1, sizeof buf, pipe))
                output.append(buf, got);
            ::pclose(pipe);
        }
        std::vector<std::string> result(1);
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (line == "--")
                result.emplace_back();
            else
                result.back() += line + "\n";
        }
        result.pop_back();
        EXPECT_EQ(result.size(), asked_) << output;
        result.resize(asked_);
        return result;
    }

private:
    std::string script_;
    std::size_t asked_ = 0;
};

std::set<std::string> replies(const std::string& output) {
    std::set<std::string> result;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("reply:", 0) == 0) result.insert(line.substr(6));
    return result;
}

TEST(DeclaredOptions, TheCompletionOffersEachCommandAndOptionWhereItBelongs) {
    // What is asked, and what the answer must be.
    struct Expect {
        std::size_t question;
        std::string what;
        std::set<std::string> replies;  // for the offers
        std::string exact;              // or the whole answer, with file names
        bool whole = false;
    };
    Completion completion;
    std::vector<Expect> expects;
    const auto offers = [&](std::vector<std::string> words, std::set<std::string> replies) {
        std::string what;
        for (const std::string& w : words) what += w + " ";
        expects.push_back({completion.ask(words), what, std::move(replies), "", false});
    };
    const auto answers = [&](std::vector<std::string> words, std::string exact) {
        std::string what;
        for (const std::string& w : words) what += w + " ";
        expects.push_back({completion.ask(words), what, {}, std::move(exact), true});
    };

    std::set<std::string> expected = kToolWords;
    for (const std::string& c : commandNames()) expected.insert(c);
    offers({"ats-config", ""}, expected);

    expected = {"--help"};
    for (const std::string& s : dbSubNames()) expected.insert(s);
    offers({"ats-config", "db", ""}, expected);

    for (const std::string& c : commandNames()) {
        if (c == "db") continue;
        expected = names(cli::OptionsOf(c));
        expected.insert("--help");
        offers({"ats-config", c, "-"}, expected);
    }
    for (const std::string& s : dbSubNames()) {
        expected = names(cli::OptionsOf("db " + s));
        expected.insert("--help");
        offers({"ats-config", "db", s, "db.fdb", "-"}, expected);
    }

    // After an option that takes a value comes the value: a file's name for
    // a file, nothing offered otherwise (not the database the next word
    // would be). Values are passed over when counting the arguments: FILE
    // of db put stays the third whatever comes between.
    const std::string databases = "filedir:@(fdb|FDB|gdb|GDB)\n";
    const std::string configurations = "filedir:@(def|cfg|DEF|CFG)\n";
    answers({"ats-config", "db", "list", ""}, databases);
    answers({"ats-config", "db", "put", "db.fdb", "id", ""}, configurations);
    for (const Option* o : cli::OptionsUnder("db")) {
        const std::string name(o->name);
        if (o->value != OptionValue::None)
            answers({"ats-config", "db", "list", name, ""},
                    o->value == OptionValue::File ? "filedir:\n" : "");
        std::vector<std::string> words = {"ats-config", "db", "put", "db.fdb", name};
        if (o->value != OptionValue::None) words.emplace_back("1");
        words.insert(words.end(), {"id", ""});
        answers(words, configurations);
    }

    const std::vector<std::string> got = completion.answers();
    for (const Expect& e : expects) {
        if (e.whole) {
            EXPECT_EQ(got[e.question], e.exact) << e.what;
        } else {
            EXPECT_EQ(replies(got[e.question]), e.replies) << e.what;
        }
    }
}

}  // namespace
}  // namespace ats
