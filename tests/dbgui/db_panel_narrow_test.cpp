// The database panel in the smallest window (518 x 456): the identifier box
// keeps room for an identifier, the identifier's state is shown whole on a
// line where it fits, and the connect string shows its beginning and its end.

#include <QLabel>

#include "db_window_fixture.h"
#include "dbgui/db_panel.h"

namespace ats::gui::test {
namespace {

using DbPanelNarrowTest = DbWindowTest;

TEST_F(DbPanelNarrowTest, TheIdentifierItsStateAndTheConnectStringStayReadable) {
    MakeDatabase(ats::test::kRequiredRelease);
    Store("office", MakeConfigText(2, 1, 2));
    StartOptions options{QString::fromStdString(ProgramPath().string()), {}};
    options.stateRefresh = std::chrono::milliseconds(150);
    StartWith(std::move(options));
    ConnectThroughPanel();
    TypeId(QStringLiteral("office"));
    auto* mark = Control<QLabel>("lDBIDState");
    QTRY_COMPARE_WITH_TIMEOUT(mark->text(), q("ожидает применения"), 5000);

    const struct {
        const char* name;
        QSize size;
    } sizes[] = {{"smallest", w->minimumSize()}, {"first", QSize(774, 561)}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.name);
        w->resize(s.size);
        QApplication::processEvents();
        DbPanel& p = panel();
        ASSERT_EQ(p.width(), w->width());

        // The identifier whole, beside the arrow of its box.
        QLineEdit* id = p.cbDBIDs->lineEdit();
        EXPECT_TRUE(p.cbDBIDs->isVisible());
        EXPECT_GE(id->width(), id->fontMetrics().horizontalAdvance(QStringLiteral("office")) + 4);

        // The mark whole, inside the panel, over nothing else of it.
        const QRect markPlace = mark->geometry();
        EXPECT_TRUE(mark->isVisible());
        EXPECT_TRUE(p.rect().contains(markPlace));
        EXPECT_GE(
            markPlace.width() - mark->contentsMargins().left() - mark->contentsMargins().right(),
            mark->fontMetrics().horizontalAdvance(mark->text()));
        EXPECT_GE(markPlace.height(), mark->fontMetrics().height());
        for (const QWidget* other : {static_cast<const QWidget*>(p.cbDBIDs),
                                     static_cast<const QWidget*>(p.cbDBConnectString),
                                     static_cast<const QWidget*>(p.pDBRight)})
            EXPECT_FALSE(markPlace.intersects(other->geometry()))
                << other->objectName().toStdString();
        // Up in the caption's row, it leaves the caption's own words alone.
        if (markPlace.intersects(p.pDBCap->geometry())) {
            const QFontMetrics caption(p.pDBCap->font());
            const int captionEnd = p.pDBCap->indent() + caption.horizontalAdvance(p.pDBCap->text());
            EXPECT_GT(markPlace.left() + markPlace.width() -
                          mark->fontMetrics().horizontalAdvance(mark->text()) - 10,
                      captionEnd);
        }

        // The connect string: its beginning and its end, the whole in the tip.
        auto* field = dynamic_cast<MiddleCutEdit*>(p.cbDBConnectString->lineEdit());
        ASSERT_NE(field, nullptr);
        const QString whole = QString::fromStdString(dbPath);
        ASSERT_EQ(field->text(), whole);
        const QString shown = field->shownText();
        if (shown != whole) {
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith(whole.left(2))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(whole.right(3))) << shown.toStdString();
        }
        EXPECT_TRUE(field->toolTip().contains(whole));
    }
    // In the smallest window the path is too long for its box.
    w->resize(w->minimumSize());
    QApplication::processEvents();
    auto* field = dynamic_cast<MiddleCutEdit*>(panel().cbDBConnectString->lineEdit());
    ASSERT_NE(field, nullptr);
    EXPECT_NE(field->shownText(), field->text());
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test
