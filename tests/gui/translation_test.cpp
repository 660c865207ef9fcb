#include "gui/translation.h"

#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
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
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList captions;
    for (QAction* a : menu->actions()) captions << a->text().remove(QLatin1Char('&'));
    EXPECT_TRUE(captions.join(QLatin1Char('|')).contains(q("Копировать")))
        << captions.join(QLatin1Char('|')).toStdString();
    QCoreApplication::removeTranslator(translator.get());
}

}  // namespace
}  // namespace ats::gui::test
