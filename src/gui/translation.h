#pragma once

#include <QString>

class QAbstractProxyModel;
class QCoreApplication;
class QFileDialog;
class QObject;
class QTranslator;

namespace ats::gui {

/// Loads Qt's own Russian texts (dialog buttons, file dialogs, the context
/// menus of edit fields) so the whole window speaks the interface's
/// language, and makes Russian the default locale whatever the system's is.
/// Returns the installed translator (owned by the application), or null,
/// leaving Qt's English, when the translation is not installed (Debian
/// package qt6-translations-l10n).
QTranslator* InstallRussianTranslation(QCoreApplication& app);

/// Sizes as the file dialogs show them: "512 байт", "4,9 КБ", "1,2 МБ".
QString RussianDataSize(qint64 bytes);

/// Makes a file dialog list sizes, kinds and dates in Russian: Qt takes
/// those from the system's locale, which a fresh machine sets to English.
/// The dialog becomes Qt's own, where this can be done.
void SpeakRussian(QFileDialog& dialog);

}  // namespace ats::gui
