// ats-config: the configuration editor's core on the command line, for
// administrators' scripts. Its output shapes and exit codes are an interface.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/engine_crash.h"
#include "cli/interrupt.h"
#include "config/file_io.h"
#include "log/ulog.h"
#include "platform/app_paths.h"

namespace {

using ats::cli::Command;

std::vector<Command> allCommands() {
    std::vector<Command> all = ats::cli::configCommands();
    for (Command& c : ats::cli::dbCommands()) all.push_back(c);
    return all;
}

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
           "  --paths                      print the settings file and the log folder in use\n"
           "\nExit codes: 0 success, 1 failure (message on standard error), 2 wrong usage;\n"
           "check and diff say more in their help. A database command during which the\n"
           "database engine crashed (a corrupt file) ends by its signal (exit status 139 or\n"
           "135 in a shell) after one line naming the operation and the database.\n";
}

void printCommandHelp(std::ostream& out, const Command& c) {
    out << "Usage: ats-config " << c.name << ' ' << c.usage << "\n\n" << c.help;
}

}  // namespace

int run(int argc, char** argv) {
    const std::vector<Command> commands = allCommands();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        printOverview(std::cerr, commands);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printOverview(std::cout, commands);
        return 0;
    }
    if (args[0] == "--version") {
        std::cout << "ats-config " << ats::ProgramVersion() << '\n';
        return 0;
    }
    if (args[0] == "--paths") {
        // The places the log and the settings reader use, as this process
        // resolved them (beside the program, or the user's folders).
        try {
            const ats::AppPaths paths = ats::CurrentAppPaths();
            std::cout << "settings: " << paths.settingsFile.string() << '\n'
                      << "logs: " << paths.logFolder.string() << '\n';
            return 0;
        } catch (const std::exception& e) {
            std::cerr << "ats-config: " << e.what() << '\n';
            return 1;
        }
    }
    const Command* command = nullptr;
    for (const Command& c : commands)
        if (args[0] == c.name) command = &c;
    if (command == nullptr) {
        std::cerr << "ats-config: unknown command \"" << args[0] << "\"\n\n";
        printOverview(std::cerr, commands);
        return 2;
    }
    args.erase(args.begin());
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            printCommandHelp(std::cout, *command);
            return 0;
        }
    }
    try {
        return command->run(args, std::cout);
    } catch (const ats::cli::UsageError& e) {
        std::cerr << "ats-config " << command->name << ": " << e.what() << "\n\n";
        printCommandHelp(std::cerr, *command);
        return 2;
    } catch (const ats::cli::FileNotFound& e) {
        std::cerr << ats::kFileNotFoundText << '\n' << e.what() << '\n';
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "ats-config " << command->name << ": " << e.what() << '\n';
        return 1;
    }
}

int main(int argc, char** argv) {
    ats::cli::InstallEngineCrashReport();
    ats::cli::StartInterruptWatch();
    // Logs go where the editor's go (beside the program, or the user's state
    // folder when installed), under the tool's own module name.
    ats::log::CreateAppLog();
    int code = run(argc, argv);
    ats::cli::StopInterruptWatch();
    // An interruption decides the exit code, whatever the cancelled call said.
    if (const int interrupted = ats::cli::InterruptExitCode(); interrupted != 0) code = interrupted;
    ats::log::FreeAppLog();
    return code;
}
