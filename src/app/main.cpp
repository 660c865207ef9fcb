#include <QApplication>
#include <cstring>
#include <iostream>

#include "app/end_on_signal.h"
#include "app/main_window.h"
#include "app/program_icon.h"
#include "dbgui/db_call.h"
#include "gui/error_report.h"
#include "gui/hint_style.h"
#include "gui/prompts.h"
#include "gui/translation.h"
#include "log/ulog.h"
#include "platform/app_paths.h"

int main(int argc, char* argv[]) {
    // Answered before Qt starts, so it works without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "atspellar " << ats::ProgramVersion() << '\n';
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(ats::gui::kAppTitle);
    // Every window and box without an icon of its own shows this one.
    QApplication::setWindowIcon(ats::gui::ProgramIcon());
    QApplication::setStyle(new ats::gui::HintStyle);
    ats::gui::InstallRussianTranslation(app);
    // The log lives from before the window's creation to after its
    // destruction; a failure to create it leaves the program without a log
    // and is not reported.
    ats::log::CreateAppLog();
    // Backups of in-place saves never go where other users may write.
    ats::UsePrivateSaveBackupFolder();
    int code = 0;
    {
        ats::gui::QtPrompts prompts;
        // The argument's bytes as given: a path need not be valid UTF-8.
        ats::gui::TfrmATSPellar window(
            prompts, {QApplication::applicationFilePath(), argc > 1 ? argv[1] : std::string()});
        prompts.setOwner(&window);
        ats::gui::EndOnTerminationSignals(window,
                                          [](int exitCode) { QApplication::exit(exitCode); });
        window.show();
        code = QApplication::exec();
    }
    ats::log::FreeAppLog();
    ats::gui::EndSkippingEngineShutdown(code);
    return code;
}
