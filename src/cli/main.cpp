// The process around the tool: the engine-crash report, the signals, the log.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/engine_crash.h"
#include "cli/interrupt.h"
#include "log/ulog.h"
#include "platform/app_paths.h"

int main(int argc, char** argv) {
    ats::cli::InstallEngineCrashReport();
    ats::cli::StartInterruptWatch();
    // Logs go where the editor's go (beside the program, or the user's state
    // folder when installed), under the tool's own module name.
    ats::log::CreateAppLog();
    // Backups of in-place saves never go where other users may write.
    ats::UsePrivateSaveBackupFolder();
    int code = ats::cli::Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                             std::cin);
    ats::cli::StopInterruptWatch();
    // An interruption decides the exit code, whatever the cancelled call said.
    if (const int interrupted = ats::cli::InterruptExitCode(); interrupted != 0) code = interrupted;
    ats::log::FreeAppLog();
    return code;
}
