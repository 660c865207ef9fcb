// The window at its smallest (518 x 456), with the check panel open and
// closed: every page keeps its controls at the size they need, and what does
// not fit scrolls.

#include <QAbstractButton>
#include <QDockWidget>
#include <QGroupBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>

#include "gui_fixture.h"

namespace ats::gui::test {
namespace {

class SmallWindowTest : public WindowTest, public testing::WithParamInterface<bool> {
protected:
    void ToTheSmallest() {
        w->resize(w->minimumSize());
        QApplication::processEvents();
        ASSERT_EQ(w->size(), QSize(518, 456));
    }
    void SetCheckPanel(bool open) {
        auto* dock = Control<QDockWidget>("dockCheck");
        if (open && !dock->isVisible()) UserKey(Qt::Key_F7);
        if (!open && dock->isVisible()) {
            auto* close =
                dock->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"));
            ASSERT_NE(close, nullptr);
            UserClick(close);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return dock->isVisible() == open; }, 3000));
        QApplication::processEvents();
    }
};

// The least a control takes: its own minimum when it has one, else what it
// says it needs.
QSize Needed(const QWidget* c) {
    const QSize set = c->minimumSize();
    const QSize hint = c->minimumSizeHint();
    return {set.width() > 0 ? set.width() : hint.width(),
            set.height() > 0 ? set.height() : hint.height()};
}

// Every control shown on the page has the room it needs; the controls of a
// panel that scrolls may lie below its view, which then has a scroll bar.
void ExpectUsable(QWidget* page) {
    int checked = 0;
    for (QWidget* c : page->findChildren<QWidget*>()) {
        if (!c->isVisible()) continue;
        if (!qobject_cast<QLineEdit*>(c) && !qobject_cast<QComboBox*>(c) &&
            !qobject_cast<QAbstractItemView*>(c) && !qobject_cast<QGroupBox*>(c) &&
            !qobject_cast<QCheckBox*>(c))
            continue;
        if (qobject_cast<QComboBox*>(c->parentWidget()) != nullptr) continue;  // its field
        ++checked;
        SCOPED_TRACE(c->objectName().toStdString());
        const QSize needed = Needed(c);
        EXPECT_GE(c->width(), needed.width());
        EXPECT_GE(c->height(), needed.height());
        // Within the page, or within the scrolled panel holding it.
        QScrollArea* scroller = nullptr;
        for (QWidget* p = c->parentWidget(); p != nullptr && p != page; p = p->parentWidget())
            if (auto* s = qobject_cast<QScrollArea*>(p)) scroller = s;
        const QRect place(c->mapTo(page, QPoint(0, 0)), c->size());
        if (scroller == nullptr) {
            EXPECT_TRUE(page->rect().contains(place))
                << place.x() << "," << place.y() << " " << place.width() << "x" << place.height();
        } else {
            const QRect seen(scroller->viewport()->mapTo(page, QPoint(0, 0)),
                             scroller->viewport()->size());
            EXPECT_GE(place.left(), seen.left());
            EXPECT_LE(place.right(), seen.right());
            if (!seen.contains(place)) {
                EXPECT_TRUE(scroller->verticalScrollBar()->isVisible());
            }
        }
    }
    EXPECT_GT(checked, 3);  // the page's controls were found at all
}

TEST_P(SmallWindowTest, EveryPageIsUsable) {
    const bool checkPanel = GetParam();
    OpenText(MakeConfigText(4, 3, 4));
    ToTheSmallest();
    SetCheckPanel(checkPanel);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        UserClickTab(page);
        ExpectUsable(pc()->currentWidget());
    }

    // The outgoing page shows two mask lines and more; the rewrite group
    // is reached by scrolling when it has no room.
    UserClickTab(1);
    auto* masks = Control<QListWidget>("lbMasksOut");
    EXPECT_GE(masks->viewport()->height(), 2 * masks->visualItemRect(masks->item(0)).height());
    auto* scroller = Control<QScrollArea>("sbOut");
    auto* group = Control<QGroupBox>("gbDialChange");
    const QRect seen(QPoint(0, 0), scroller->viewport()->size());
    const QRect groupPlace(group->mapTo(scroller->viewport(), QPoint(0, 0)), group->size());
    if (!seen.contains(groupPlace)) {
        ASSERT_TRUE(scroller->verticalScrollBar()->isVisible());
        // Scrolled to, it shows whole.
        scroller->ensureWidgetVisible(group, 0, 0);
        const QRect after(group->mapTo(scroller->viewport(), QPoint(0, 0)), group->size());
        EXPECT_TRUE(seen.contains(after));
    }
    EXPECT_EQ(checkPanel, !seen.contains(groupPlace));  // the panel takes its room

    // The routes grid keeps rows in sight.
    UserClickTab(2);
    auto* grid = Control<QTableView>("tvRoutes");
    EXPECT_GE(grid->viewport()->height(), 2 * grid->rowHeight(0));
    if (checkPanel) {
        auto* findings = Control<QListWidget>("lbFindings");
        EXPECT_GE(findings->viewport()->height(), 2 * findings->fontMetrics().height());
    }
    EXPECT_EQ(prompts.unscripted, 0);
}

// The comparison panel opens beside the check panel (open or closed): the
// pages stay usable, and the differences show a few lines.
TEST_P(SmallWindowTest, EveryPageIsUsableWithTheComparisonOpen) {
    OpenText(MakeConfigText(4, 3, 4));
    const auto other = dir->path() / "other.def";
    ats::test::writeFileBytes(other, MakeConfigText(3, 3, 4));
    ToTheSmallest();
    SetCheckPanel(GetParam());
    prompts.answerDialog(QString::fromStdString(other.string()));
    UserKey(Qt::Key_F8);
    auto* differences = Control<QListWidget>("lbDifferences");
    ASSERT_TRUE(QTest::qWaitFor([differences] { return differences->count() > 1; }, 10000));
    QApplication::processEvents();
    ASSERT_EQ(w->size(), QSize(518, 456));
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        UserClickTab(page);
        ExpectUsable(pc()->currentWidget());
    }
    EXPECT_TRUE(differences->isVisible());
    EXPECT_GE(differences->viewport()->height(), 2 * differences->fontMetrics().height());
    EXPECT_EQ(prompts.unscripted, 0);
}

INSTANTIATE_TEST_SUITE_P(CheckPanel, SmallWindowTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "Open" : "Closed");
                         });

}  // namespace
}  // namespace ats::gui::test
