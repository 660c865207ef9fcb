/*
 * Holds the table of command-line options and turns a command's words into checked option values
 * and positional arguments. A caller chooses the options it accepts from the table, ParseArgs
 * takes them out of the words and checks the form of their values, and CheckOptionPlaces or
 * CheckCompanions then judges whether they fit the command and one another. Values are kept as
 * text, so a command converts a number again when it uses it. Wrong input ends in a UsageError
 * that avoids repeating what may be a secret, while looking up an undeclared name ends in
 * std::logic_error. The table is built once and stays unchanged, so pointers and views into it
 * remain valid.
 */
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "cli/cli.h"
#include "config/text_util.h"
#include "db/office_history.h"
#include "settings/app_settings.h"

namespace ats::cli {

// Order matters here: it decides which fault is reported first and which of two options a message
// names first. Options that exclude each other name one another on both rows, so CheckOptionPlaces
// finds the partner whichever of them was given.
const std::vector<Option>& Options() {
    static const std::vector<Option> options = {
        {"--user", OptionValue::Text, "NAME", {{"db"}}, {}, {"user name (default SYSDBA)"}},
        {"--password-file",
         OptionValue::File,
         "FILE",
         {{"db"}},
         {},
         {"the password is the first line of FILE (\"-\" reads standard",
          "input); it is never taken from the command line"}},
        {"--timeout",
         OptionValue::Seconds,
         "SECONDS",
         {{"db"}},
         {},
         {"end the command with exit code 1 when it takes longer (the",
          "running call is cancelled); a connect waits at most " +
              std::to_string(settings::kDefaultConnectTimeout) + " s",
          "without it. SIGINT and SIGTERM end any command promptly",
          "(exit codes 130 and 143), even while the server does not answer"}},
        {"--continue-on-error", OptionValue::None, "", {{"db upgrade"}}},
        {"--json",
         OptionValue::None,
         "",
         {{"check"}, {"diff"}, {"db diff"}, {"db list", "--status"}, {"db history"}}},
        {"--version", OptionValue::Number, "N", {{"db get"}, {"db diff"}}, "--at"},
        {"--at", OptionValue::Time, "TIME", {{"db get"}}, "--version"},
        {"--to-version", OptionValue::Number, "M", {{"db diff", "--version"}}},
        {"--keep", OptionValue::Number, "N", {{"db prune"}}, "--before"},
        {"--before", OptionValue::Time, "DATE", {{"db prune"}}, "--keep"},
        {"--status", OptionValue::None, "", {{"db list"}}},
        {"--wait-applied", OptionValue::SecondsOrZero, "SECONDS", {{"db put"}}},
        {"--message", OptionValue::Text, "TEXT", {{"db put"}, {"db restore"}}},
        {"--verify", OptionValue::None, "", {{"db release"}}},
        {"--force", OptionValue::None, "", {{"save"}, {"db put"}}},
        {"--if-stored", OptionValue::File, "BASE", {{"db put"}}, "--if-absent"},
        {"--if-absent", OptionValue::None, "", {{"db put"}}, "--if-stored"},
        {"--csv", OptionValue::None, "", {{"matrix"}}},
        {"--raw", OptionValue::None, "", {{"matrix", "--csv"}}},
    };
    return options;
}

namespace {

// "db put" lies under "db"; "db" itself stands for every command under it.
bool placeCovers(std::string_view place, std::string_view path) {
    // The space after the prefix keeps whole words apart: "db" covers "db put" because a space
    // follows it there, but it would not cover a command called "dbx".
    return place == path || (path.size() > place.size() && path.substr(0, place.size()) == place &&
                             path[place.size()] == ' ');
}

// The reverse view of placeCovers: the place "db put" is under the group "db", but the place "db"
// is not under the group "db put".
bool under(std::string_view place, std::string_view group) {
    return placeCovers(group, place);
}

// Null for an undeclared name, which value() turns into a logic_error.
const Option* find(std::string_view name) {
    for (const Option& o : Options())
        if (o.name == name) return &o;
    return nullptr;
}

}  // namespace

bool OptionBelongsTo(const Option& option, std::string_view path) {
    return std::any_of(option.places.begin(), option.places.end(),
                       [&](const OptionPlace& p) { return placeCovers(p.command, path); });
}

// Covers options declared for a whole group as well: "db put" gets "--user" through its place
// "db", which OptionsUnder("db put") would not return.
std::vector<const Option*> OptionsOf(std::string_view path) {
    std::vector<const Option*> result;
    for (const Option& o : Options())
        if (OptionBelongsTo(o, path)) result.push_back(&o);
    return result;
}

std::vector<const Option*> OptionsUnder(std::string_view group) {
    std::vector<const Option*> result;
    // any_of adds an option once even when several of its places match: "--message" has two places
    // under "db" and still appears a single time.
    for (const Option& o : Options())
        if (std::any_of(o.places.begin(), o.places.end(),
                        [&](const OptionPlace& p) { return under(p.command, group); }))
            result.push_back(&o);
    return result;
}

// A flag is stored with an empty value, so being given is told by a non-null pointer and not by
// the text behind it.
bool ParsedArgs::has(std::string_view option) const {
    return value(option) != nullptr;
}

const std::string* ParsedArgs::value(std::string_view option) const {
    // A name the table lacks is a slip in the code, never a user's: it would
    // read as "not given" for ever.
    if (find(option) == nullptr)
        throw std::logic_error("option " + std::string(option) + " is not declared");
    // Searching from the back makes the last of repeated options win: after "--user A --user B"
    // the value is B. The pointer leads into given_, so a later add() may invalidate it.
    for (auto it = given_.rbegin(); it != given_.rend(); ++it)
        if (it->first == option) return &it->second;
    return nullptr;
}

void ParsedArgs::add(std::string_view option, std::string value) {
    // Only a view of the name is kept, so it must outlive this object. ParseArgs passes the
    // table's own name and not the word from the command line for that reason.
    given_.emplace_back(option, std::move(value));
}

int ParseSeconds(const std::string& value, bool zeroAllowed, const std::string& what) {
    const std::string sentence = what + " takes a whole number of seconds";
    // Checked before the conversion so that a sign, a space or a unit is refused as such; what can
    // still fail in ParseInt32 is the range, and 2147483648 gets the message about the maximum.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError(sentence + " (digits only)");
    const auto seconds = ParseInt32(value);
    if (!seconds) throw UsageError(sentence + ", at most 2147483647");
    // Digits alone are repeated: they say which word was meant and are no
    // password anyone would give the tool.
    if (*seconds < (zeroAllowed ? 0 : 1)) throw UsageError(sentence + ", at least 1, not " + value);
    return *seconds;
}

int ParseCount(const std::string& value, const std::string& what) {
    const std::string sentence = what + " takes a whole number";
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError(sentence + " (digits only)");
    const auto number = ParseInt32(value);
    if (!number) throw UsageError(sentence + ", at most 2147483647");
    // Zero is the one value that digits alone can give below 1. The text as typed is repeated, so
    // "00" is shown as "00".
    if (*number < 1) throw UsageError(sentence + ", at least 1, not " + value);
    return *number;
}

namespace {

// How a message names a word that is no option of the command: by its name
// alone. What follows "=" is never repeated (--password=SECRET), nor what
// follows the letter of a one-dash word (-pSECRET: the tool has no such
// options), nor a word that is no name at all: it may be a secret given in
// the wrong place.
std::string unknownOption(const std::string& word, const std::vector<const Option*>& known) {
    // The cast is needed because std::isalnum is undefined for negative values, which a byte of a
    // non-ASCII character has where char is signed.
    const auto nameCharacter = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
    };
    if (word.rfind("--", 0) != 0) {
        // One letter is shown and the rest becomes dots: "-pSECRET" gives "unknown option -p...",
        // and a plain "-p" is named as it is.
        if (word.size() < 2 || std::isalnum(static_cast<unsigned char>(word[1])) == 0)
            return "unknown option (not repeated: it is no option's name)";
        return "unknown option " + word.substr(0, 2) + (word.size() > 2 ? "..." : "");
    }
    // Without "=" the find gives npos and the name is the whole word.
    const std::string name = word.substr(0, word.find('='));
    constexpr std::size_t kLongestName = 40;
    // The length test must stay first, as it guards name[2]. It also turns away "--=x", whose name
    // is just the two dashes.
    if (name.size() <= 2 || name.size() > kLongestName ||
        std::isalnum(static_cast<unsigned char>(name[2])) == 0 ||
        !std::all_of(name.begin(), name.end(), nameCharacter))
        return "unknown option (not repeated: it is no option's name)";
    const auto own =
        std::find_if(known.begin(), known.end(), [&](const Option* o) { return o->name == name; });
    // A shorter name means the word had "=". For an option of this command the message then
    // explains the form: "--user=bob" is told that the value follows as the next argument (--user
    // NAME), without repeating "bob".
    if (name.size() < word.size() && own != known.end()) {
        if ((*own)->valueName.empty()) return name + " takes no value";
        return name + "=...: the value follows as the next argument (" + name + " " +
               std::string((*own)->valueName) + ")";
    }
    return "unknown option " + name;
}

}  // namespace

ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<const Option*>& known,
                     OptionSyntax syntax) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--" every word is an argument: an identifier or a file may
        // then begin with "-".
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
            continue;
        }
        // With DoubleDash "-5" is an argument; with Dash it is an option, while a lone "-" remains
        // an argument in both. A second "--" also ends up among the arguments, since the first one
        // has already ended the options.
        const bool looksLikeOption =
            !optionsEnded && (syntax == OptionSyntax::DoubleDash ? a.rfind("--", 0) == 0
                                                                 : a.size() > 1 && a[0] == '-');
        if (!looksLikeOption) {
            parsed.positional.push_back(a);
            continue;
        }
        // Only the full name matches: neither an abbreviation nor the "--name=value" form is
        // accepted.
        const auto option =
            std::find_if(known.begin(), known.end(), [&](const Option* o) { return o->name == a; });
        if (option == known.end()) throw UsageError(unknownOption(a, known));
        const Option& o = **option;
        if (o.value == OptionValue::None) {
            parsed.add(o.name, {});
            continue;
        }
        if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
        // The next word is taken whatever it looks like, so "--user --json" makes "--json" the
        // user name and does not set the flag.
        const std::string& value = args[++i];
        if (o.value == OptionValue::Seconds || o.value == OptionValue::SecondsOrZero)
            ParseSeconds(value, o.value == OptionValue::SecondsOrZero, a);
        // Called for its exception alone; the number is dropped and the text stored, so the
        // command that needs it parses it again.
        if (o.value == OptionValue::Number) ParseCount(value, a);
        if (o.value == OptionValue::Time && !db::ParseEngineTime(value)) {
            // Repeated only when it is made of what a time is made of: no
            // secret typed in the wrong place is shown.
            const bool timeLike = value.find_first_not_of("0123456789-:T .,") == std::string::npos;
            throw UsageError(a + " takes a time of the database server's clock as " +
                             "2026-12-31T14:05:00 (or 2026-12-31T14:05, or a date)" +
                             (timeLike ? ", not \"" + value + "\"" : std::string()));
        }
        parsed.add(o.name, value);
    }
    return parsed;
}

namespace {

// "db diff and db list --status": the places under `group`, each with the
// option it comes with there.
std::string placesText(const Option& o, std::string_view group) {
    std::vector<std::string> names;
    for (const OptionPlace& p : o.places) {
        if (!under(p.command, group)) continue;
        std::string name(p.command);
        if (!p.with.empty()) name += " " + std::string(p.with);
        names.push_back(std::move(name));
    }
    std::string text;
    for (std::size_t k = 0; k < names.size(); ++k) {
        // For "--json" under "db" this builds "db diff, db list --status and db history"; "check"
        // and "diff" lie outside the group and were left out above.
        if (k > 0) text += k + 1 == names.size() ? " and " : ", ";
        text += names[k];
    }
    return text;
}

// Given at `path`, together with what it must come with there.
bool rightlyPlaced(const Option& o, const ParsedArgs& args, std::string_view path) {
    // One fitting place is enough: "--json" at "db list" needs "--status" beside it, but at "db
    // history" it stands alone.
    return std::any_of(o.places.begin(), o.places.end(), [&](const OptionPlace& p) {
        return placeCovers(p.command, path) && (p.with.empty() || args.has(p.with));
    });
}

}  // namespace

void CheckOptionPlaces(const ParsedArgs& args, std::string_view group, std::string_view path) {
    const std::vector<const Option*> options = OptionsUnder(group);
    // Compares the places in their order, so two rows that list the same commands differently do
    // not count as equal. "--keep" and "--before" match; "--version" and "--at" do not, as only
    // the former belongs to "db diff".
    const auto samePlaces = [](const Option& a, const Option& b) {
        return a.places.size() == b.places.size() &&
               std::equal(a.places.begin(), a.places.end(), b.places.begin(),
                          [](const OptionPlace& x, const OptionPlace& y) {
                              return x.command == y.command && x.with == y.with;
                          });
    };
    for (const Option* o : options) {
        if (!args.has(o->name) || rightlyPlaced(*o, args, path)) continue;
        // Options that exclude each other and belong to the same commands
        // are named together, in the table's order, whichever was given.
        const Option* partner = o->excludes.empty() ? nullptr : find(o->excludes);
        if (partner != nullptr && samePlaces(*o, *partner)) {
            // Both searches succeed: equal places put the partner under the same group, hence into
            // `options` too. A misplaced "--before" alone thus gives "--keep and --before belong
            // to db prune".
            const bool first = std::find(options.begin(), options.end(), o) <
                               std::find(options.begin(), options.end(), partner);
            const Option& a = first ? *o : *partner;
            const Option& b = first ? *partner : *o;
            throw UsageError(std::string(a.name) + " and " + std::string(b.name) + " belong to " +
                             placesText(a, group));
        }
        throw UsageError(std::string(o->name) + " belongs to " + placesText(*o, group));
    }
    // Comes after the places, so two options are called exclusive only once each of them is known
    // to fit the command.
    for (const Option* o : options)
        if (!o->excludes.empty() && args.has(o->name) && args.has(o->excludes))
            throw UsageError(std::string(o->name) + " and " + std::string(o->excludes) +
                             " exclude each other");
}

void CheckCompanions(const ParsedArgs& args, std::string_view path) {
    for (const Option* o : OptionsOf(path)) {
        if (!args.has(o->name)) continue;
        // Every place that covers the path must have its companion here, whereas rightlyPlaced is
        // content with one.
        for (const OptionPlace& p : o->places)
            if (placeCovers(p.command, path) && !p.with.empty() && !args.has(p.with))
                throw UsageError(std::string(o->name) + " belongs to " + std::string(p.with));
    }
}

std::string OptionsHelp(const std::vector<const Option*>& options) {
    // The column the explanations start in.
    constexpr std::size_t kColumn = 21;
    std::string text;
    for (const Option* o : options) {
        if (o->help.empty()) continue;
        std::string head(o->name);
        if (!o->valueName.empty()) head += " " + std::string(o->valueName);
        // The padding never cuts a head and leaves at least one space: "--password-file FILE" has
        // 20 characters and is padded to 21, while one of 21 would become 22 and push its first
        // line out by one. The further lines keep to the column.
        head.resize(std::max(head.size() + 1, kColumn), ' ');
        text += head + o->help.front() + '\n';
        for (std::size_t k = 1; k < o->help.size(); ++k)
            text += std::string(kColumn, ' ') + o->help[k] + '\n';
    }
    return text;
}

}  // namespace ats::cli
