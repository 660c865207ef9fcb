/*
 * Words an error message and shows it through whichever Prompts the caller supplies.
 */
#include "gui/error_report.h"

#include "gui/text_codec.h"

namespace ats::gui {

QString ErrorReportText(const QString& message) {
    // "Failed" gains a stop; "Failed!" does not, as "!" sorts below "."; empty text stays empty.
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
    return message;
}

void ShowErrorReport(Prompts& prompts, const QString& message) {
    prompts.message({kAppTitle, ErrorReportText(message), PromptIcon::Error, Ok, Ok});
}

QString ExceptionText(const std::exception& e) {
    return FromUtf8(e.what());
}

}  // namespace ats::gui
