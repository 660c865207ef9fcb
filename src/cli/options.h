#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The tool's options as data: the parser, the usage checks, the help text and
// the tests of the man page and the bash completion all read this one table.
namespace ats::cli {

/// What follows an option on the command line.
enum class OptionValue {
    None,           ///< a flag
    Text,           ///< any text (a user name)
    File,           ///< a file's path
    Seconds,        ///< a whole number of seconds, at least 1
    SecondsOrZero,  ///< a whole number of seconds, 0 allowed
    Number,         ///< a whole number, at least 1 (a version, a count)
    Time,           ///< a time of the engine's clock, ISO 8601 (db::ParseEngineTime)
};

/// A command an option belongs to, by its path ("save", "db put"; "db" for
/// every db sub-command), and the option it must come with there, if any.
struct OptionPlace {
    std::string_view command;
    std::string_view with = {};
};

struct Option {
    std::string_view name;       ///< "--user"
    OptionValue value;           ///< what follows it
    std::string_view valueName;  ///< "NAME" in the usage and help; empty for a flag
    std::vector<OptionPlace> places;
    std::string_view excludes = {};  ///< the option it is never given with
    /// Its lines in the help's options list; empty when the help of the
    /// commands it belongs to describes it in their own text.
    std::vector<std::string> help = {};
};

/// Every option, in the order the usage checks take them.
const std::vector<Option>& Options();

/// True when `option` belongs to the command at `path` ("db put").
bool OptionBelongsTo(const Option& option, std::string_view path);

/// The options of the command at `path` ("save", "db list"), in table order.
std::vector<const Option*> OptionsOf(std::string_view path);

/// The options of every command under `group` ("db"), each once.
std::vector<const Option*> OptionsUnder(std::string_view group);

/// What counts as an option on a command's line: "-x" and "--x", or only
/// "--x" (the db commands, whose identifiers may begin with "-").
enum class OptionSyntax { Dash, DoubleDash };

/// A command line after its options were taken out.
class ParsedArgs {
public:
    std::vector<std::string> positional;

    bool has(std::string_view option) const;
    /// The value given last for `option`, or null when it was not given.
    const std::string* value(std::string_view option) const;

    void add(std::string_view option, std::string value);

private:
    std::vector<std::pair<std::string_view, std::string>> given_;
};

/// Takes `known` out of `args`; the rest are positional, and so is every
/// word after a "--" (which itself is dropped). Throws UsageError for an
/// unknown option (named without what follows "=" in it, and not named at
/// all when it is no option's name), an option without its value and a
/// number of seconds that is none.
ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<const Option*>& known,
                     OptionSyntax syntax);

/// Refuses, as wrong usage, an option of `group` given to a command of the
/// group it does not belong to ("--force belongs to db put"), and two
/// options that exclude each other.
void CheckOptionPlaces(const ParsedArgs& args, std::string_view group, std::string_view path);

/// Refuses an option of `path` given without the option it comes with
/// ("--raw belongs to --csv").
void CheckCompanions(const ParsedArgs& args, std::string_view path);

/// A number of seconds on the command line: digits only, no sign, no unit;
/// otherwise UsageError "WHAT takes a whole number of seconds" and why. The
/// value is repeated only when it is digits (a 0 where 1 is the least).
int ParseSeconds(const std::string& value, bool zeroAllowed, const std::string& what);

/// A whole number on the command line, at least 1: digits only; otherwise
/// UsageError "WHAT takes a whole number" and why.
int ParseCount(const std::string& value, const std::string& what);

/// The options list of a help text: each option of `options` that has help
/// lines, with its value name, the lines in a column.
std::string OptionsHelp(const std::vector<const Option*>& options);

}  // namespace ats::cli
