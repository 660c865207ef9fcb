#pragma once

#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace ats::cli {

/// Wrong arguments: the tool prints the command's usage and exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A file named on the command line does not exist: exit 1 with the
/// not-found text and the path.
class FileNotFound : public std::runtime_error {
public:
    explicit FileNotFound(const std::string& utf8Path) : std::runtime_error(utf8Path) {}
};

/// Refuses a path that names no regular file: FileNotFound when nothing is
/// there, std::runtime_error "... не обычный файл ..." for a directory, a
/// FIFO, a device or a socket (reading one would block, never end, or read
/// nothing like a configuration).
void RequireRegularFile(const std::string& path);

/// A command-line argument (UTF-8) as the CP1251 text it is stored as.
/// Throws std::runtime_error "WHAT: ..." naming the character CP1251 cannot
/// hold: nothing is ever stored with a substituted character.
std::string Cp1251Argument(const char* what, const std::string& utf8);

/// The streams a command works with: the tool's own standard streams, or a
/// test's.
struct Io {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

/// One command of ats-config. `run` gets the arguments after the command's
/// name and returns the exit code; it may throw UsageError, FileNotFound or
/// any std::exception (message printed, exit 1).
struct Command {
    const char* name;
    std::string usage;    ///< argument synopsis
    const char* summary;  ///< one line for the overview
    std::string help;     ///< the full help text
    int (*run)(const std::vector<std::string>& args, const Io& io);
};

/// Runs a comparing command whose exit codes are those of diff(1): what
/// `body` returns (0 same, 1 different), wrong usage passed on, and every
/// other failure printed to `err` as "ats-config NAME: message" (a missing
/// file as "Файл не найден!" and the path) and answered with 2.
int RunAsDiff(const char* name, std::ostream& err, const std::function<int()>& body);

/// The commands on configuration files: show, save, mask, check, diff, build.
std::vector<Command> ConfigCommands();
/// The settings-database commands under "db".
std::vector<Command> DbCommands();
/// Several offices from a folder: plan, apply, confirm, pending, rollback.
std::vector<Command> PlanCommands();

/// A sub-command of a group ("db put"): its arguments' synopsis and the lines
/// of its description in the group's help.
struct SubCommand {
    const char* name;
    const char* synopsis;
    std::vector<const char*> help;
};

/// The db sub-commands, in the order the help lists them.
std::vector<SubCommand> DbSubCommands();

/// Every command, in the order the overview lists them.
std::vector<Command> AllCommands();

/// The whole tool but the process around it (signals, the log): `args`
/// without the program's name; returns the exit code.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::istream& in);

}  // namespace ats::cli
