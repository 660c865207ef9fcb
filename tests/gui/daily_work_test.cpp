// A working day through the window: the menus from the keyboard, the right
// button's menus, the tool tips of the controls no label names, the whole
// names behind cut ones, and the places the window is reopened at.

#include <QDockWidget>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTableView>
#include <QToolTip>

#include "app/check_panel.h"
#include "config/ini_document.h"
#include "gui/row_delegates.h"
#include "gui_fixture.h"
#include "settings/app_settings.h"

namespace ats::gui::test {
namespace {

using DailyWorkTest = WindowTest;

QMenu* OpenPopup() {
    QMenu* menu = nullptr;
    (void)QTest::qWaitFor(
        [&menu] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr;
        },
        3000);
    return menu;
}

void ClosePopups() {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QApplication::processEvents();
}

// Alt and a menu's letter open that menu, as does F10 the first one; the
// compare commands answer their keys.
TEST_F(DailyWorkTest, TheMenusOpenFromTheKeyboard) {
    Start();
    const struct {
        Qt::Key key;
        const char* text;
        Qt::KeyboardModifiers mods;
        const char* menu;
    } keys[] = {
        {Qt::Key(0x0424), "ф", Qt::AltModifier, "miFile"},  // Alt+Ф
        {Qt::Key(0x041F), "п", Qt::AltModifier, "miEdit"},  // Alt+П
        {Qt::Key_F10, "", Qt::NoModifier, "miFile"},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.menu);
        QTest::sendKeyEvent(QTest::Click, w->windowHandle(), k.key, q(k.text), k.mods);
        QMenu* opened = OpenPopup();
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened, Menu(k.menu));
        ClosePopups();
    }
    // The recent files are reached by their letter within "Файл".
    EXPECT_EQ(QKeySequence::mnemonic(Menu("miMRU")->title()),
              QKeySequence(Qt::ALT | Qt::Key(0x041F)));

    prompts.answerDialog(std::nullopt);
    UserKey(Qt::Key_F8);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].kind, ScriptedPrompts::Kind::OpenFile);
    EXPECT_EQ(prompts.asked[0].file.title, q("Сравнить с файлом"));
    EXPECT_EQ(prompts.unscripted, 0);
}

// The right button on a name list offers the page's own commands, done as
// the buttons do them; on the routes grid, allowing, disabling and opening
// the line.
TEST_F(DailyWorkTest, TheRightButtonOffersThePagesCommands) {
    OpenText(MakeConfigText(2, 2, 2));
    QListWidget* names = Control<QListWidget>(in(), "lbNamesIn");
    const QPoint onRow = names->visualItemRect(names->item(1)).center();
    MenuSeen seen = UserContextMenu(names->viewport(), onRow);
    ASSERT_TRUE(seen.opened);
    EXPECT_EQ(seen.names,
              (std::vector<std::string>{"lbNamesInAdd", "lbNamesInDelete", "lbNamesInFind"}));
    EXPECT_EQ(seen.enabled, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(names->currentRow(), 1);  // the row under the click

    seen = UserContextMenu(names->viewport(), onRow, "lbNamesInAdd");
    EXPECT_EQ(names->count(), 3);
    EXPECT_EQ(names->currentRow(), 2);  // the new direction, as "+" makes it
    EXPECT_TRUE(w->Modified());

    UserClickTab(1);
    QListWidget* outNames = Control<QListWidget>(out(), "lbNamesOut");
    UserContextMenu(outNames->viewport(), outNames->visualItemRect(outNames->item(0)).center(),
                    "lbNamesOutFind");
    // The window's focus, once the menu has closed (the offscreen platform
    // gives the window back its activation only now and then).
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            const QWidget* focused = w->focusWidget();
            return focused != nullptr && focused->objectName() == QStringLiteral("edFilterOut");
        },
        3000));

    UserClickTab(2);
    auto* grid = Control<QTableView>("tvRoutes");
    const QPoint cell = grid->visualRect(grid->model()->index(1, 1)).center();
    seen = UserContextMenu(grid->viewport(), cell, "miRoutesDisable");
    EXPECT_EQ(seen.names,
              (std::vector<std::string>{"miRoutesAllow", "miRoutesDisable", "miRoutesOpen"}));
    EXPECT_EQ(MaskLines(w->outgoingTable()[2].Masks)[1], "DISABLED");
    UserContextMenu(grid->viewport(), cell, "miRoutesAllow");
    EXPECT_EQ(MaskLines(w->outgoingTable()[2].Masks)[1], "[1](1-)");
    UserContextMenu(grid->viewport(), cell, "miRoutesOpen");
    EXPECT_EQ(pc()->currentIndex(), 1);
    EXPECT_EQ(Control<QListWidget>(out(), "lbNamesOut")->currentRow(), 1);
    EXPECT_EQ(Control<QListWidget>(out(), "lbMasksOut")->currentRow(), 1);
    EXPECT_EQ(prompts.unscripted, 0);
}

// A menu names each key as the hints and legends beside it do ("INS", "DEL",
// "Enter"), never in Qt's English ("Ins", "Del", "Return").
TEST_F(DailyWorkTest, MenusNameKeysAsTheLegendsDo) {
    OpenText(MakeConfigText(2, 2, 2));
    // The key a hint names in its closing brackets: "Добавить запись (INS)".
    auto hintKey = [](const QWidget* button) {
        const QString tip = button->toolTip();
        const qsizetype open = tip.lastIndexOf(u'(');
        return open < 0 ? QString() : tip.mid(open + 1, tip.size() - open - 2);
    };
    const struct {
        int page;
        const char* list;
        const char* addButton;
        const char* delButton;
        const char* filter;
    } pages[] = {{0, "lbNamesIn", "btAddIN", "btDelIN", "edFilterIn"},
                 {1, "lbNamesOut", "btAddOUT", "btDelOUT", "edFilterOut"}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.list);
        UserClickTab(p.page);
        auto* names = Control<QListWidget>(p.list);
        const MenuSeen seen =
            UserContextMenu(names->viewport(), names->visualItemRect(names->item(0)).center());
        ASSERT_TRUE(seen.opened);
        ASSERT_EQ(seen.keys.size(), 3u);
        EXPECT_EQ(seen.keys[0], hintKey(Control<QToolButton>(p.addButton)));
        EXPECT_EQ(seen.keys[1], hintKey(Control<QToolButton>(p.delButton)));
        EXPECT_EQ(seen.keys[0], QStringLiteral("INS"));
        EXPECT_EQ(seen.keys[1], QStringLiteral("DEL"));
        EXPECT_EQ(seen.keys[2], QStringLiteral("Ctrl+F"));
        EXPECT_TRUE(Control<QLineEdit>(p.filter)->toolTip().contains(seen.keys[2]));
    }

    UserClickTab(2);
    auto* grid = Control<QTableView>("tvRoutes");
    const MenuSeen seen =
        UserContextMenu(grid->viewport(), grid->visualRect(grid->model()->index(0, 0)).center());
    ASSERT_TRUE(seen.opened);
    ASSERT_EQ(seen.keys.size(), 3u);
    EXPECT_EQ(seen.keys[2], QStringLiteral("Enter"));
    EXPECT_TRUE(Control<QLabel>("lRoutesLegend")
                    ->text()
                    .contains(seen.keys[2] + QString::fromUtf8(" - открыть")));

    // The check panel's item, as its summary names the key.
    std::string text = MakeConfigText(2, 2, 2);
    text.replace(text.find("Name=out2"), 9, "Name=OUT1");
    OpenText(text, "alike.def");
    UserKey(Qt::Key_F7);
    auto* summary = Control<QLabel>("lCheckSummary");
    ASSERT_TRUE(QTest::qWaitFor([&] { return summary->text().contains(q("перейти")); }, 5000));
    const QString goTo = ShownKey(Action("miFindingGoTo"));
    EXPECT_EQ(goTo, QStringLiteral("Enter"));
    EXPECT_TRUE(summary->text().contains(q("или ") + goTo)) << summary->text().toStdString();

    // Every item of every menu, the menu bar's included.
    const QRegularExpression english(QStringLiteral("\\b(Return|Ins|Del)\\b"));
    int withKeys = 0;
    for (QAction* a : w->findChildren<QAction*>()) {
        if (a->shortcut().isEmpty()) continue;
        ++withKeys;
        const QString shown = ShownKey(a);
        SCOPED_TRACE(a->objectName().toStdString() + ": " + shown.toStdString());
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_FALSE(english.match(shown).hasMatch());
    }
    EXPECT_GT(withKeys, 8);  // the menus' items were found at all
    EXPECT_EQ(prompts.unscripted, 0);
}

// A control no label names says in its tool tip what it holds; a mask line
// cut by its panel shows whole in its tool tip.
TEST_F(DailyWorkTest, UnlabelledControlsAndCutLinesHaveToolTips) {
    std::string text = MakeConfigText(1, 1, 1);
    const std::string longLine = "[1]8495(" + std::string(60, '1') + ")0;[1](2-)";
    text.replace(text.find("Masks_1=[1](1-)"), 15, "Masks_1=" + longLine);
    OpenText(text);
    for (const char* name : {"edMaskOutNumberPref", "edMaskOutNumberText", "edMaskOutNumberSuff",
                             "edMaskOutAONPref", "edMaskOutAONText", "edMaskOutAONSuff"}) {
        SCOPED_TRACE(name);
        const QString tip = Control<QLineEdit>(name)->toolTip();
        EXPECT_TRUE(tip.startsWith(
            QString::fromLatin1(name).contains(QLatin1String("AON")) ? q("АОН: ") : q("Номер: ")))
            << tip.toStdString();
    }
    UserClickTab(1);
    QListWidget* masks = Control<QListWidget>(out(), "lbMasksOut");
    ASSERT_EQ(masks->count(), 1);
    const QPoint at = masks->visualItemRect(masks->item(0)).center();
    QHelpEvent help(QEvent::ToolTip, at, masks->viewport()->mapToGlobal(at));
    QApplication::sendEvent(masks->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QString::fromStdString(longLine) + q("\nвходящее «in1»"));
    QToolTip::hideText();
}

// A column of the routes is as wide as its name, up to a bound; a wider name
// is read in the tool tip, and a column the user widened stays so.
TEST_F(DailyWorkTest, RouteColumnsFitTheirNames) {
    std::string text = MakeConfigText(1, 3, 1);
    const std::string longName(300, 'x');
    text.replace(text.find("Name=out2"), 9, "Name=" + cp("Междугородная"));
    text.replace(text.find("Name=out3"), 9, "Name=" + longName);
    OpenText(text);
    UserClickTab(2);
    auto* grid = Control<QTableView>("tvRoutes");
    QHeaderView* header = grid->horizontalHeader();
    QFont bold = header->font();
    bold.setBold(true);
    EXPECT_EQ(header->sectionSize(0), 64);  // "out1" fits the narrowest column
    EXPECT_GE(header->sectionSize(1), QFontMetrics(bold).horizontalAdvance(q("Междугородная")));
    EXPECT_EQ(header->sectionSize(2), 200);
    EXPECT_TRUE(grid->model()
                    ->headerData(2, Qt::Horizontal, Qt::ToolTipRole)
                    .toString()
                    .contains(QString::fromStdString(longName)));
    header->resizeSection(0, 150);  // as the user's drag leaves it
    UserClickTab(1);
    UserClickTab(2);
    EXPECT_EQ(header->sectionSize(0), 150);
}

// The window reopens at the size, place and page it was closed with, the
// check panel where it was, and the file dialogs in the folder last used.
// The sections the settings reader knows keep what they held.
TEST_F(DailyWorkTest, TheWindowReopensWhereItWasLeft) {
    const auto path = OpenText(MakeConfigText(2, 1, 2));
    const std::filesystem::path settings = w->SettingsFileName();
    ats::settings::AddRecentFile(settings, "/srv/a.def");
    // Larger than it opens at, within the test screen (800 × 800).
    w->resize(790, 700);
    UserClickTab(1);
    UserKey(Qt::Key_F7);
    auto* panel = w->findChild<CheckPanel*>(QStringLiteral("dockCheck"));
    ASSERT_TRUE(panel->isVisible());
    w->addDockWidget(Qt::RightDockWidgetArea, panel);  // moved as a drag would leave it
    ASSERT_TRUE(w->close());

    StartWith({QString::fromStdString(ProgramPath().string()), {}});
    EXPECT_EQ(w->size(), QSize(790, 700));
    EXPECT_EQ(pc()->currentIndex(), 1);
    panel = w->findChild<CheckPanel*>(QStringLiteral("dockCheck"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(w->dockWidgetArea(panel), Qt::RightDockWidgetArea);
    prompts.answerDialog(std::nullopt);
    UserKey(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].file.folder, QString::fromStdString(path.parent_path().string()));
    EXPECT_EQ(ats::settings::LoadRecentFiles(settings).front(), "/srv/a.def");
    // The reader of the known sections is not misled by the new one.
    const IniDocument doc(settings);
    EXPECT_TRUE(doc.sectionExists("Window"));
    EXPECT_TRUE(doc.sectionExists("RecentFiles"));
    EXPECT_TRUE(doc.sectionExists("DBHistory"));
    EXPECT_EQ(prompts.unscripted, 0);
}

// A name of megabytes, which no configuration the program makes holds, is
// refused with a message instead of being laid out for minutes; the window
// then holds a new configuration, so nothing shown before can be saved
// under the refused file's name.
TEST_F(DailyWorkTest, ANameTooLongToShowIsRefusedAndTheWindowStartsANewConfiguration) {
    OpenText(MakeConfigText(2, 1, 2), "good.def");
    std::string text = MakeConfigText(2, 2, 2);
    text.replace(text.find("Name=out2"), 9, "Name=" + std::string(70000, 'x'));
    const auto path = dir->path() / "long.def";
    ats::test::writeFileBytes(path, text);
    prompts.answerDialog(QString::fromStdString(path.string()));
    prompts.answer(Ok);
    UserKey(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(prompts.asked.size(), 2u);
    const QString said = prompts.asked[1].message.text;
    EXPECT_TRUE(
        said.contains(q("Имя исходящего направления №2 длиной 70000 байт не может быть "
                        "показано")))
        << said.toStdString();
    EXPECT_EQ(w->currentFile().CurrentName, "");
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 0);
    EXPECT_EQ(Control<QListWidget>(out(), "lbNamesOut")->count(), 0);
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(ats::test::readFileBytes(path), text);
    // The next file opens as usual.
    OpenText(MakeConfigText(1, 1, 1), "next.def");
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 1);
    EXPECT_EQ(prompts.unscripted, 0);
}

// A long name is laid out cut wherever a row or a header shows it, and read
// whole in the tool tip and the name field; the cut never reaches the file.
TEST_F(DailyWorkTest, LongNamesAreShownCutAndKeptWhole) {
    std::string text = MakeConfigText(2, 1, 2);
    const std::string longName = "in1 " + std::string(5000, 'x');
    text.replace(text.find("Name=in1"), 8, "Name=" + longName);
    const auto path = OpenText(text);
    const QString whole = QString::fromStdString(longName);

    auto* names = Control<QListWidget>("lbNamesIn");
    const QStyleOptionViewItem option;
    const int rowWidth =
        names->itemDelegate()->sizeHint(option, names->model()->index(0, 0)).width();
    EXPECT_LT(rowWidth, QFontMetrics(names->font()).horizontalAdvance(whole) / 4);
    const QPoint at = names->visualItemRect(names->item(0)).center();
    QHelpEvent help(QEvent::ToolTip, at, names->viewport()->mapToGlobal(at));
    QApplication::sendEvent(names->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), whole);
    QToolTip::hideText();
    EXPECT_EQ(Control<QLineEdit>("edNameIn")->text(), whole);

    UserClickTab(2);
    const QAbstractItemModel* routes = Control<QTableView>("tvRoutes")->model();
    const QString shown = routes->headerData(0, Qt::Vertical, Qt::DisplayRole).toString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.size();
    EXPECT_LT(shown.size(), 300);
    EXPECT_TRUE(routes->headerData(0, Qt::Vertical, Qt::ToolTipRole).toString().contains(whole));

    // A change to another field of the direction: its record is written again.
    UserClickTab(0);
    UserClick(Control<QLineEdit>("edNodesIn"));
    UserType("7");
    prompts.answer(Ok);  // "сохранён успешно"
    UserKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_FALSE(w->Modified());
    EXPECT_NE(ats::test::readFileBytes(path).find("Name=" + longName + "\r\n"), std::string::npos);
    EXPECT_EQ(prompts.unscripted, 0);
}

// The check of an opened document starts a moment after it was read; a
// document that was then given up (a file refused, or unreadable) has nothing
// left to check, and the window goes on.
TEST_F(DailyWorkTest, AFileGivenUpJustAfterReadingLeavesNoCheckBehind) {
    OpenText(MakeConfigText(1, 1, 1), "good.def");
    std::string text = MakeConfigText(1, 1, 1);
    text.replace(text.find("Name=in1"), 8, "Name=" + std::string(70000, 'x'));
    const auto path = dir->path() / "refused.def";
    ats::test::writeFileBytes(path, text);
    prompts.answerDialog(QString::fromStdString(path.string()));
    prompts.answer(Ok);
    UserKey(Qt::Key_O, Qt::ControlModifier);
    const std::size_t said = prompts.asked.size();
    EXPECT_EQ(w->ConfigDocument(), nullptr);
    QTest::qWait(3 * 250);
    EXPECT_EQ(w->ConfigDocument(), nullptr);
    EXPECT_EQ(prompts.asked.size(), said);
    OpenText(MakeConfigText(1, 1, 1), "after.def");
    EXPECT_EQ(w->currentFile().CurrentName, (dir->path() / "after.def").string());
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test
