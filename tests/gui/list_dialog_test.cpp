// The program's own prompts for the list dialog and the message box buttons
// that Qt does not name: real dialogs, driven as a user drives them.

#include "gui/list_dialog.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "gui_fixture.h"

namespace ats::gui::test {
namespace {

/// Runs `step` on the modal dialog once it is up.
void WhenModal(const std::function<void(QWidget*)>& step) {
    // The zero-delay timer fires once an event loop runs, and here that is the loop of the modal
    // dialog the test opens next. So WhenModal has to be called before the prompt, which blocks
    // until its dialog closes. The step is captured by value because the caller's temporary is
    // gone when the timer fires.
    QTimer::singleShot(0, [step] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        step(modal);
    });
}

TEST(ListDialog, ADoubleClickedLineIsTheAnswerAndClosingGivesNone) {
    App();
    QtPrompts prompts;
    const ListRequest request{q("Проверка"), q("текст"), {q("первая"), q("вторая"), q("третья")}};
    WhenModal([](QWidget* dialog) {
        EXPECT_EQ(dialog->objectName(), QStringLiteral("frmList"));
        auto* lines = dialog->findChild<QListWidget*>(QStringLiteral("lbLines"));
        ASSERT_NE(lines, nullptr);
        ASSERT_EQ(lines->count(), 3);
        // visualItemRect gives viewport coordinates, so the clicks go to the viewport and not to
        // the list widget itself.
        const QRect row = lines->visualItemRect(lines->item(1));
        QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(lines->viewport(), Qt::LeftButton, {}, row.center());
        // A dialog still open here would block the test for good. Closing it lets list() return,
        // and the comparison with row 1 then fails.
        if (dialog->isVisible()) dialog->close();  // the answer would be missing then
    });
    EXPECT_EQ(prompts.list(request), std::optional<int>(1));

    WhenModal([](QWidget* dialog) {
        auto* lines = dialog->findChild<QListWidget*>(QStringLiteral("lbLines"));
        lines->setCurrentRow(2);
        // Return answers with the current row, counted from zero: the third line gives 2.
        QTest::keyClick(lines, Qt::Key_Return);
    });
    EXPECT_EQ(prompts.list(request), std::optional<int>(2));

    WhenModal([](QWidget* dialog) { dialog->close(); });
    EXPECT_EQ(prompts.list(request), std::nullopt);
}

TEST(ListDialog, TheMessageBoxNamesSaveAndCompareAndAnswersWithThem) {
    App();
    QtPrompts prompts;
    // Compare is found by its caption and Save by its standard button, so the caption paired with
    // Save is not used.
    for (const auto& [button, caption] : {std::pair{Compare, "Сравнить…"}, std::pair{Save, ""}}) {
        SCOPED_TRACE(button);
        WhenModal([button = button, caption = caption](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            QAbstractButton* target = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                if (button == Save && box->standardButton(b) == QMessageBox::Save) target = b;
                if (button == Compare && b->text() == q(caption)) target = b;
            }
            // Without a target there is nothing to click, so the step stops here.
            ASSERT_NE(target, nullptr);
            QTest::mouseClick(target, Qt::LeftButton);
        });
        EXPECT_EQ(prompts.message({q("Вопрос"), q("Перезаписать?"), PromptIcon::Warning,
                                   Yes | No | Compare | Save, No}),
                  button);
    }
}

}  // namespace
}  // namespace ats::gui::test
