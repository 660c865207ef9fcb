#include <QApplication>

#include "app/error_report.h"
#include "app/hint_style.h"
#include "app/main_window.h"
#include "app/prompts.h"

namespace {

// The program-wide log lives from before the window to after it; both steps
// are filled when logging joins the program. A failure to create it leaves
// the program without a log and is not reported.
void CreateAppLog() {}
void FreeAppLog() {}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(ats::gui::kAppTitle);
    QApplication::setStyle(new ats::gui::THintStyle);
    CreateAppLog();

    ats::gui::QtPrompts prompts;
    const QStringList args = QApplication::arguments();
    ats::gui::TfrmATSPellar window(
        prompts, {QApplication::applicationFilePath(), args.size() > 1 ? args.at(1) : QString()});
    prompts.setOwner(&window);
    window.show();
    const int code = QApplication::exec();
    FreeAppLog();
    return code;
}
