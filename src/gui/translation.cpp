/*
 * Makes Qt's own texts and its file dialogs appear in Russian. Installation sets the default
 * locale and adds translators to the application; each file dialog is then given a proxy over its
 * file model that formats sizes and dates here. The kind column passes through the proxy untouched
 * and gets its words from the translator.
 */
#include "gui/translation.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ats::gui {
namespace {

const QLocale& russianLocale() {
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    return russian;
}

// The kinds Qt names without a Russian text of its own.
class FileKindTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char*,
                      int) const override {
        // A null result tells Qt to ask the next translator, so texts of other contexts are left
        // alone.
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 &&
            qstrcmp(context, "QFileSystemModel") != 0)
            return {};
        static const struct {
            const char* english;
            const char* russian;
        } kKinds[] = {{"Folder", "Папка"},      {"File", "Файл"},      {"%1 File", "Файл %1"},
                      {"Drive", "Диск"},        {"Shortcut", "Ярлык"}, {"Alias", "Псевдоним"},
                      {"Unknown", "Неизвестно"}};
        for (const auto& kind : kKinds)
            if (qstrcmp(sourceText, kind.english) == 0) return QString::fromUtf8(kind.russian);
        return {};
    }
    // The base class calls a translator empty when it has loaded no file; the texts of this one
    // are in the code.
    bool isEmpty() const override { return false; }
};

// The columns of Qt's file model: name, size, kind, date.
class RussianFileModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        // Only the displayed text of the size and date columns is replaced; other roles, and a
        // source that is not a QFileSystemModel, fall through to the base.
        if (role == Qt::DisplayRole && (index.column() == 1 || index.column() == 3)) {
            const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
            if (files != nullptr) {
                const QModelIndex source = mapToSource(index);
                // Folders show a blank size.
                if (index.column() == 1)
                    return files->isDir(source) ? QString() : RussianDataSize(files->size(source));
                return russianLocale().toString(files->lastModified(source), QLocale::ShortFormat);
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

}  // namespace

QTranslator* InstallRussianTranslation(QCoreApplication& app) {
    // Qt's parts that ask the default locale (the kinds of files among
    // them) answer in Russian under any LANG.
    QLocale::setDefault(russianLocale());
    // Qt asks the translator installed last first, so this one answers only what qtbase leaves
    // open. Being installed before the load, it stays in place, like the default locale, even when
    // null is returned.
    QCoreApplication::installTranslator(new FileKindTranslator(&app));
    auto* translator = new QTranslator(&app);
    if (!translator->load(russianLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

QString RussianDataSize(qint64 bytes) {
    if (bytes < 1024) return QString::fromUtf8("%1 байт").arg(bytes);
    static const char* const kUnits[] = {"КБ", "МБ", "ГБ", "ТБ"};
    double size = double(bytes) / 1024.0;
    std::size_t unit = 0;
    // Stops at the last unit, so larger sizes just grow in number. For 5000000 bytes, 4882.8 is
    // divided once more to 4.77 and shows as "4,8 МБ".
    while (size >= 1024.0 && unit + 1 < std::size(kUnits)) {
        size /= 1024.0;
        ++unit;
    }
    // One decimal below 10 and none from there on: 5000 bytes give "4,9 КБ", 15360 give "15 КБ".
    return QStringLiteral("%1 %2").arg(russianLocale().toString(size, 'f', size < 10 ? 1 : 0),
                                       QString::fromUtf8(kUnits[unit]));
}

void SpeakRussian(QFileDialog& dialog) {
    // A desktop's own dialog speaks the desktop's language, not ours.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The proxy takes effect only in Qt's own dialog, so the option above has to be set first. The
    // dialog is its parent and deletes it.
    dialog.setProxyModel(new RussianFileModel(&dialog));
}

}  // namespace ats::gui
