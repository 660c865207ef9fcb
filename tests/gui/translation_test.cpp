/*
 * Checks that texts supplied by Qt itself come out in Russian. The first test installs the
 * translator and reads captions from a message box and a context menu. The second compares
 * formatted sizes and then reads the columns of a temporary folder through a file dialog's models.
 * No dialog is shown; the application object is all they need first.
 */
#include "gui/translation.h"

#include <QAbstractProxyModel>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <map>
#include <memory>

#include "gui_fixture.h"

namespace ats::gui::test {
namespace {

// Qt's own parts of the window speak Russian once the translation is loaded:
// the message box buttons and an edit field's context menu.
TEST(Translation, QtsOwnTextsAreRussian) {
    QApplication& app = App();
    std::unique_ptr<QTranslator> translator(InstallRussianTranslation(app));
    ASSERT_NE(translator, nullptr) << "qtbase_ru.qm is not installed";
    QMessageBox box;
    EXPECT_EQ(box.addButton(QMessageBox::Yes)->text().remove(QLatin1Char('&')), q("Да"));
    EXPECT_EQ(box.addButton(QMessageBox::No)->text().remove(QLatin1Char('&')), q("Нет"));
    EXPECT_EQ(box.addButton(QMessageBox::Cancel)->text(), q("Отмена"));
    QLineEdit edit;
    // The caller owns this menu.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList captions;
    // Qt marks the shortcut letter with an ampersand and may add the key after the caption, hence
    // the removal here and the substring search below.
    for (QAction* a : menu->actions()) captions << a->text().remove(QLatin1Char('&'));
    EXPECT_TRUE(captions.join(QLatin1Char('|')).contains(q("Копировать")))
        << captions.join(QLatin1Char('|')).toStdString();
    // The test owns the translator, so the application has to let go of it before it is destroyed.
    QCoreApplication::removeTranslator(translator.get());
}

// Qt takes the file dialogs' sizes, dates and kinds from the system's
// locale, English on a fresh machine; ours list them in Russian whatever it is.
TEST(Translation, FileDialogsListSizesKindsAndDatesInRussian) {
    App();
    // Nothing in this test sets the default locale, so App() must have done it.
    EXPECT_EQ(QLocale().language(), QLocale::Russian);
    // The unit changes at 1024, so 1023 stays in bytes; 5000 / 1024 = 4.88 is shown as 4,9.
    const struct {
        qint64 bytes;
        const char* shown;
    } sizes[] = {{0, "0 байт"},
                 {1023, "1023 байт"},
                 {5000, "4,9 КБ"},
                 {20 * 1024 * 1024, "20 МБ"},
                 {3LL << 30, "3,0 ГБ"}};
    for (const auto& s : sizes) EXPECT_EQ(RussianDataSize(s.bytes), q(s.shown)) << s.bytes;

    ats::test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    ats::test::writeFileBytes(dir.path() / "a.def", std::string(5000, 'x'));
    QFileDialog dialog;
    SpeakRussian(dialog);
    dialog.setDirectory(QString::fromStdString(dir.path().string()));
    // A plain QFileDialog has no proxy model, so this one was put there by SpeakRussian.
    QAbstractItemModel* model = dialog.proxyModel();
    ASSERT_NE(model, nullptr);
    const auto* files = qobject_cast<QFileSystemModel*>(dialog.proxyModel()->sourceModel());
    ASSERT_NE(files, nullptr);
    // The folder's index belongs to the source model and has to be mapped before the proxy accepts
    // it.
    const QModelIndex root = dialog.proxyModel()->mapFromSource(
        files->index(QString::fromStdString(dir.path().string())));
    // QFileSystemModel reads folders in the background, so the two rows arrive only while events
    // are processed.
    QTRY_COMPARE(model->rowCount(root), 2);
    std::map<QString, QStringList> rows;
    for (int r = 0; r < model->rowCount(root); ++r) {
        QStringList columns;
        // Size, kind and date are columns 1 to 3 and land at 0 to 2 in the list.
        for (int c = 1; c < 4; ++c) columns << model->index(r, c, root).data().toString();
        rows[model->index(r, 0, root).data().toString()] = columns;
    }
    ASSERT_EQ(rows.count(QStringLiteral("sub")), 1u);
    EXPECT_EQ(rows[QStringLiteral("sub")][1], q("Папка"));
    ASSERT_EQ(rows.count(QStringLiteral("a.def")), 1u);
    EXPECT_EQ(rows[QStringLiteral("a.def")][0], q("4,9 КБ"));
    // dd.MM.yyyy, as Russian dates are written.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d$)"))
                    .match(rows[QStringLiteral("a.def")][2])
                    .hasMatch())
        << rows[QStringLiteral("a.def")][2].toStdString();
}

}  // namespace
}  // namespace ats::gui::test
