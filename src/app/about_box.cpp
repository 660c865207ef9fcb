/*
 * Composes the text of the information box from the title, the program version and two paths, and
 * hands it to the prompts for display.
 */
#include "app/about_box.h"

#include "gui/error_report.h"
#include "gui/prompts.h"

namespace ats::gui {

namespace {

// System paths are UTF-8 and shown as they are.
QString shownPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

QString AboutText(const AppPaths& paths) {
    // The three-argument arg replaces all the markers in one pass, so a "%2" inside a folder name
    // is shown as it is.
    return kAppTitle + QString::fromUtf8("\nВерсия %1\n\nФайл настроек: %2\nЖурналы: %3")
                           .arg(QString::fromUtf8(ProgramVersion().data(),
                                                  static_cast<qsizetype>(ProgramVersion().size())),
                                shownPath(paths.settingsFile), shownPath(paths.logFolder));
}

void ShowAboutBox(Prompts& prompts, const AppPaths& paths) {
    prompts.message(
        {QString::fromUtf8("О программе"), AboutText(paths), PromptIcon::Information, Ok, Ok});
}

}  // namespace ats::gui
