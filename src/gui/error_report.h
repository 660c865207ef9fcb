#pragma once

#include <QString>
#include <exception>
#include <utility>

#include "gui/prompts.h"

namespace ats::gui {

/// Caption of the window with no configuration, of the general error report
/// and of several message boxes.
inline const QString kAppTitle = QStringLiteral("Управление Транзитной АТС ВАНТО");

/// The text the general error report shows for an error message: a full stop
/// is appended when the last character's code is above that of ".".
QString ErrorReportText(const QString& message);

/// The general error report: the message as ErrorReportText gives it, the
/// application title as caption, the error icon and an OK button.
void ShowErrorReport(Prompts& prompts, const QString& message);

/// The message an exception carries (UTF-8, as every error of the program).
QString ExceptionText(const std::exception& e);

/// Runs one event handler; an error it does not handle ends it and goes to
/// the general error report. Never lets an exception out into Qt.
template <class F>
void RunGuarded(Prompts& prompts, F&& handler) noexcept {
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& e) {
        try {
            ShowErrorReport(prompts, ExceptionText(e));
        } catch (...) {
        }
    } catch (...) {
        try {
            ShowErrorReport(prompts, QStringLiteral("Неизвестная ошибка"));
        } catch (...) {
        }
    }
}

}  // namespace ats::gui
