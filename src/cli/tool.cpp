// ats-config: the configuration editor's core on the command line, for
// administrators' scripts. Its output shapes and exit codes are an interface.
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/interrupt.h"
#include "config/file_io.h"
#include "db/engine_folder.h"
#include "platform/app_paths.h"

namespace ats::cli {
namespace {

void printOverview(std::ostream& out, const std::vector<Command>& commands) {
    out << "Usage: ats-config COMMAND [ARGS...]\n"
           "       ats-config COMMAND --help\n"
           "       ats-config --version | --paths\n\n"
           "Commands:\n";
    for (const Command& c : commands) {
        std::string head = std::string(c.name) + " " + c.usage;
        if (head.size() < 28) head.resize(28, ' ');
        out << "  " << head << " " << c.summary << '\n';
    }
    out << "\n  --version                    print the version\n"
           "  --paths                      print the settings file, the log folder and the\n"
           "                               database engine's configuration in use\n"
           "\nAfter \"--\" no word is taken as an option, for every command: an identifier or a\n"
           "file may then begin with \"-\".\n"
           "\nExit codes: 0 success, 1 failure (message on standard error), 2 wrong usage;\n"
           "check and diff say more in their help. A database command during which the\n"
           "database engine crashed (a corrupt file) ends by its signal (exit status 139 or\n"
           "135 in a shell) after one line naming the operation and the database.\n";
}

void printCommandHelp(std::ostream& out, const Command& c) {
    out << "Usage: ats-config " << c.name << ' ' << c.usage << "\n\n" << c.help;
}

}  // namespace

std::vector<Command> AllCommands() {
    std::vector<Command> all = ConfigCommands();
    for (Command& c : DbCommands()) all.push_back(c);
    for (Command& c : PlanCommands()) all.push_back(c);
    return all;
}

int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
        std::istream& in) {
    const std::vector<Command> commands = AllCommands();
    std::vector<std::string> args = arguments;
    if (args.empty()) {
        printOverview(err, commands);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printOverview(out, commands);
        return 0;
    }
    if (args[0] == "--version") {
        out << "ats-config " << ProgramVersion() << '\n';
        return 0;
    }
    if (args[0] == "--paths") {
        // The places the log and the settings reader use, as this process
        // resolved them (beside the program, or the user's folders), and the
        // engine configuration its database commands open files with.
        try {
            const AppPaths paths = CurrentAppPaths();
            out << "settings: " << paths.settingsFile.string() << '\n'
                << "logs: " << paths.logFolder.string() << '\n'
                << db::EngineFolderLine(db::SelectedEngineFolder()) << '\n';
            return 0;
        } catch (const std::exception& e) {
            err << "ats-config: " << e.what() << '\n';
            return 1;
        }
    }
    const Command* command = nullptr;
    for (const Command& c : commands)
        if (args[0] == c.name) command = &c;
    if (command == nullptr) {
        err << "ats-config: unknown command \"" << args[0] << "\"\n\n";
        printOverview(err, commands);
        return 2;
    }
    args.erase(args.begin());
    for (const std::string& a : args) {
        if (a == "--") break;  // a file or an identifier may be called "--help"
        if (a == "--help" || a == "-h") {
            printCommandHelp(out, *command);
            return 0;
        }
    }
    const Io io{in, out, err};
    try {
        return command->run(args, io);
    } catch (const UsageError& e) {
        err << "ats-config " << command->name << ": " << e.what() << "\n\n";
        printCommandHelp(err, *command);
        return 2;
    } catch (const FileNotFound& e) {
        err << kFileNotFoundText << '\n' << e.what() << '\n';
        return 1;
    } catch (const std::exception& e) {
        // A signal or the time limit cancelled the call, and the watcher has
        // said so: the call's own failure ("the link was lost") would only
        // blur the reason.
        if (InterruptExitCode() != 0) return 1;
        err << "ats-config " << command->name << ": " << e.what() << '\n';
        return 1;
    }
}

}  // namespace ats::cli
