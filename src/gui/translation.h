#pragma once

class QCoreApplication;
class QTranslator;

namespace ats::gui {

/// Loads Qt's own Russian texts (dialog buttons, file dialogs, the context
/// menus of edit fields) so the whole window speaks the interface's
/// language. Returns the installed translator (owned by the application),
/// or null, leaving Qt's English, when the translation is not installed
/// (Debian package qt6-translations-l10n).
QTranslator* InstallRussianTranslation(QCoreApplication& app);

}  // namespace ats::gui
