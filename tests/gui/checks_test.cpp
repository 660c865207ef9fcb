// The window's check and comparison commands over real files, the question
// before a save that would lose what the open file holds, and the question
// before saving over a file that changed on disk since the window read it.

#include <fcntl.h>
#include <sys/stat.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <algorithm>
#include <functional>

#include "app/check_panel.h"
#include "app/compare_panel.h"
#include "gui_fixture.h"

namespace ats::gui::test {
namespace {

using ChecksTest = WindowTest;

std::string Replaced(std::string text, const std::string& from, const std::string& to,
                     std::size_t after = 0) {
    const std::size_t at = text.find(from, after);
    if (at == std::string::npos) throw std::logic_error("no " + from + " in the text");
    return text.replace(at, from.size(), to);
}

// Three incoming and two outgoing directions with: a key the program does not
// read (Incoming_2/Comment), a mask line beyond MasksCount (Outgoing_1/Masks_3)
// and two outgoing directions whose names differ only in case.
std::string FlawedText() {
    std::string t = MakeConfigText(3, 2, 3);
    t = Replaced(t, "Name=in2\r\n", "Name=in2\r\nComment=keep me\r\n");
    t = Replaced(t, "Name=out2\r\n", "Name=OUT1\r\n");
    t = Replaced(t, "MasksCount=3", "MasksCount=2", t.find("[Outgoing_1]"));
    return t;
}

TEST_F(ChecksTest, TheCommandsSitInTheFileMenu) {
    Start();
    const struct {
        const char* name;
        const char* caption;
        QKeySequence shortcut;
        bool enabled;
    } items[] = {
        {"miCheck", "Проверить конфигурацию", QKeySequence(Qt::Key_F7), true},
        {"miCompareFile", "Сравнить с файлом…", QKeySequence(Qt::Key_F8), true},
        {"miCompareDB", "Сравнить с копией в БД", QKeySequence(Qt::SHIFT | Qt::Key_F8),
         false},  // not connected
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.name);
        QAction* a = Action(item.name);
        EXPECT_EQ(a->text(), q(item.caption));
        EXPECT_EQ(a->shortcut(), item.shortcut);
        EXPECT_EQ(a->isEnabled(), item.enabled);
        EXPECT_TRUE(Menu("miFile")->actions().contains(a));
    }
}

CheckPanel* Panel(const TfrmATSPellar& window) {
    auto* panel = window.findChild<CheckPanel*>(QStringLiteral("dockCheck"));
    if (panel == nullptr) throw std::logic_error("no check panel");
    return panel;
}

// The panel's lines once the changes have paused and its check has ended.
std::vector<TargetLine> Findings(const TfrmATSPellar& window) {
    QTest::qWait(400);
    CheckPanel* panel = Panel(window);
    EXPECT_TRUE(QTest::qWaitFor([panel] { return !panel->running(); }, 10000));
    return panel->lines();
}

int RowStartingWith(const std::vector<TargetLine>& lines, const QString& start) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].text.startsWith(start)) return int(i);
    ADD_FAILURE() << "no line starts with " << start.toStdString();
    return 0;
}

QListWidget* FindingsList(const TfrmATSPellar& window) {
    return window.findChild<QListWidget*>(QStringLiteral("lbFindings"));
}

// F7 shows what a save would lose first, then what the configuration as it
// would be saved shows, each named by its direction; the panel stays while
// the user goes from finding to finding by double click, Enter and the
// context menu.
TEST_F(ChecksTest, TheCheckPanelNamesDirectionsAndStaysWhileTheUserGoesToThem) {
    OpenText(FlawedText());
    UserKey(Qt::Key_F7);
    ASSERT_TRUE(Panel(*w)->isVisible());
    const std::vector<TargetLine> lines = Findings(*w);
    // out1's table is short until the outgoing page shows it.
    const struct {
        const char* text;
        const char* detail;
        bool error;
    } expected[] = {
        {"ошибка: Входящее «in2»: ", "Incoming_2/Comment", true},
        {"ошибка: Исходящее «out1»: ", "Outgoing_1/Masks_3", true},
        {"предупреждение: Исходящее «out1»: Строк масок 2, а входящих направлений 3", "Outgoing_1",
         false},
        {"предупреждение: Исходящее «OUT1»: ", "Outgoing_2/Name", false},
    };
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(lines[i].text.startsWith(q(expected[i].text))) << lines[i].text.toStdString();
        EXPECT_EQ(lines[i].detail, q(expected[i].detail));
        EXPECT_EQ(lines[i].error, expected[i].error);
    }
    EXPECT_TRUE(
        Panel(*w)
            ->findChild<QLabel*>(QStringLiteral("lCheckSummary"))
            ->text()
            .startsWith(q("Замечаний: 4, из них ошибок (при сохранении будет потеряно): 2.")));

    QListWidget* list = FindingsList(*w);
    enum class Gesture { DoubleClick, Enter, Menu };
    const struct {
        const char* line;
        Gesture gesture;
        int page;
        int directionRow;
        const char* name;
    } cases[] = {
        {"ошибка: Входящее «in2»", Gesture::DoubleClick, 0, 1, "in2"},
        {"предупреждение: Исходящее «OUT1»", Gesture::Enter, 1, 1, "OUT1"},
        {"ошибка: Исходящее «out1»", Gesture::Menu, 1, 0, "out1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        UserClickTab(c.page == 0 ? 1 : 0);
        const int row = RowStartingWith(Findings(*w), q(c.line));
        list->scrollToItem(list->item(row));
        const QRect item = list->visualItemRect(list->item(row));
        switch (c.gesture) {
            case Gesture::DoubleClick:
                UserDoubleClick(list->viewport(), item.center());
                break;
            case Gesture::Enter:
                UserClick(list->viewport(), item.center());
                UserKey(Qt::Key_Return);
                break;
            case Gesture::Menu: {
                const MenuSeen menu =
                    UserContextMenu(list->viewport(), item.center(), "miFindingGoTo");
                EXPECT_EQ(menu.names, std::vector<std::string>{"miFindingGoTo"});
                break;
            }
        }
        EXPECT_EQ(pc()->currentIndex(), c.page);
        EXPECT_EQ((c.page == 0 ? Control<QListWidget>(in(), "lbNamesIn")
                               : Control<QListWidget>(out(), "lbNamesOut"))
                      ->currentRow(),
                  c.directionRow);
        EXPECT_EQ(c.page == 0 ? Control<QLineEdit>(in(), "edNameIn")->text()
                              : Control<QLineEdit>(out(), "edNameOut")->text(),
                  q(c.name));
        EXPECT_TRUE(Panel(*w)->isVisible());
    }
    EXPECT_EQ(prompts.unscripted, 0);
}

// The open panel checks the tables again after each commit, by itself, and
// says when there is nothing.
TEST_F(ChecksTest, TheCheckPanelFollowsTheEditsAndSaysWhenThereIsNothing) {
    OpenText(FlawedText());
    UserKey(Qt::Key_F7);
    ASSERT_EQ(Findings(*w).size(), 4u);
    UserClickTab(1);  // showing out1 fills its short table
    UserClickRow(Control<QListWidget>(out(), "lbNamesOut"), 1);
    UserClick(Control<QLineEdit>(out(), "edNameOut"));
    UserKey(Qt::Key_A, Qt::ControlModifier);
    UserType("out2");
    UserClick(Control<QLineEdit>(out(), "edNodesOut"));  // leaving the name stores it
    // No F7: the panel sees the commit and checks again.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return !Panel(*w)->running() && Panel(*w)->lines().size() == 2; }, 10000))
        << Panel(*w)->lines().size();

    w.reset();
    OpenText(MakeConfigText(2, 1, 2), "clean.def");
    UserKey(Qt::Key_F7);
    EXPECT_TRUE(Findings(*w).empty());
    EXPECT_EQ(Panel(*w)->findChild<QLabel*>(QStringLiteral("lCheckSummary"))->text(),
              q("Замечаний нет."));
    EXPECT_EQ(FindingsList(*w)->count(), 0);
    EXPECT_EQ(prompts.unscripted, 0);
}

// A file the program did not make may hold findings by the thousand: the
// panel counts them all and lists the first thousand.
TEST_F(ChecksTest, TheCheckPanelListsTheFirstThousandFindings) {
    std::string text = MakeConfigText(1, 1, 1);
    std::string extra;
    for (int k = 2; k <= 1200; ++k) extra += "Masks_" + std::to_string(k) + "=DISABLED\r\n";
    text = Replaced(text, "Masks_1=[1](1-)\r\n", "Masks_1=[1](1-)\r\n" + extra);
    OpenText(text);
    UserKey(Qt::Key_F7);
    EXPECT_EQ(Findings(*w).size(), 1000u);
    const QString summary = Panel(*w)->findChild<QLabel*>(QStringLiteral("lCheckSummary"))->text();
    EXPECT_TRUE(summary.startsWith(q("Замечаний: 1199, из них ошибок"))) << summary.toStdString();
    EXPECT_TRUE(summary.endsWith(q("Показаны первые 1000."))) << summary.toStdString();

    // The question before the save lists the first hundred and counts the rest.
    UserClick(Control<QLineEdit>(in(), "edNodesIn"));
    UserType("5");
    prompts.answer(Cancel);
    UserKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(prompts.asked.size(), 1u);
    const QString asked = prompts.asked[0].message.text;
    EXPECT_EQ(asked.count(q("ошибка: Исходящее «out1»: Строка маски не читается")), 100);
    EXPECT_EQ(asked.count(q(" (Outgoing_1/Masks_")), 100);
    EXPECT_TRUE(asked.contains(q("\r\n… и ещё 1099\r\n"))) << asked.right(200).toStdString();
}

// A save that would drop what the open file holds asks once, listing it;
// Отмена leaves the file and the changes alone. The same whether the save
// comes at once or after the window had time to check the file beside it.
TEST_F(ChecksTest, ASaveThatWouldLoseSomethingAsksOnce) {
    for (const bool idle : {false, true})
        for (const PromptButton answer : {Cancel, Save}) {
            SCOPED_TRACE(testing::Message() << answer << (idle ? " after idling" : " at once"));
            w.reset();
            prompts.asked.clear();
            const std::string text = FlawedText();
            const auto path = OpenText(text);
            if (idle) QTest::qWait(800);
            Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
            prompts.answer(answer);
            if (answer == Save) prompts.answer(Ok);
            Key(Qt::Key_S, Qt::ControlModifier);
            ASSERT_GE(prompts.asked.size(), 1u);
            const MessageRequest& asked = prompts.asked[0].message;
            EXPECT_EQ(asked.caption, q("Сохранение"));
            EXPECT_EQ(asked.buttons, unsigned(Save | Cancel));
            EXPECT_EQ(asked.defaultButton, Cancel);
            // Named as the check panel names them, the section and key after.
            EXPECT_TRUE(asked.text.startsWith(
                q("При сохранении будет потеряно:\r\n\r\nошибка: Входящее «in2»: Ключ не "
                  "читается программой и будет удалён при сохранении (Incoming_2/Comment)\r\n")))
                << asked.text.toStdString();
            EXPECT_TRUE(asked.text.contains(q("\r\nошибка: Исходящее «out1»: ")));
            EXPECT_TRUE(asked.text.contains(q(" (Outgoing_1/Masks_3)\r\n")));
            EXPECT_FALSE(asked.text.contains(q("ошибка Incoming_2")));
            EXPECT_FALSE(asked.text.contains(q("предупреждение")));
            EXPECT_TRUE(asked.text.endsWith(q("\r\n\r\nСохранить?")));
            const std::string saved = ats::test::readFileBytes(path);
            if (answer == Cancel) {
                EXPECT_EQ(saved, text);
                EXPECT_TRUE(w->Modified());
                EXPECT_EQ(prompts.asked.size(), 1u);
            } else {
                EXPECT_EQ(saved.find("Comment="), std::string::npos);
                EXPECT_NE(saved.find("Nodes=15\r\n"), std::string::npos);
                EXPECT_FALSE(w->Modified());
            }
            EXPECT_EQ(prompts.unscripted, 0);
        }
}

// What the open file holds is named by its direction as the file names it,
// also once the directions moved: in1 deleted, in2 (whose key goes) stands
// first, in3 where in2 stood. Its line goes to in2 where it stands now; once
// in2 is renamed, to nowhere.
TEST_F(ChecksTest, ALossOfTheOpenFileKeepsItsDirectionsNameAfterTheListMoved) {
    OpenText(FlawedText());
    UserClickRow(Control<QListWidget>(in(), "lbNamesIn"), 0);
    UserClick(Control<QToolButton>(in(), "btDelIN"));
    ASSERT_EQ(Rows(Control<QListWidget>(in(), "lbNamesIn")),
              (std::vector<QString>{q("in2"), q("in3")}));
    UserKey(Qt::Key_F7);
    const std::vector<TargetLine> lines = Findings(*w);
    const int row = RowStartingWith(lines, q("ошибка: Входящее «in2»: Ключ не читается"));
    EXPECT_EQ(lines[std::size_t(row)].detail, q("Incoming_2/Comment"));
    EXPECT_EQ(lines[std::size_t(row)].page, 0);
    EXPECT_EQ(lines[std::size_t(row)].slot, 1);
    for (const TargetLine& line : lines)
        EXPECT_FALSE(line.text.startsWith(q("ошибка: Входящее «in3»"))) << line.text.toStdString();

    prompts.answer(Cancel);
    UserKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(prompts.asked.size(), 1u);
    const QString asked = prompts.asked[0].message.text;
    EXPECT_TRUE(
        asked.contains(q("\r\nошибка: Входящее «in2»: Ключ не читается программой и "
                         "будет удалён при сохранении (Incoming_2/Comment)\r\n")))
        << asked.toStdString();
    EXPECT_FALSE(asked.contains(q("«in3»: Ключ"))) << asked.toStdString();

    // Renamed, the direction is the file's no more: the line names the
    // file's section and leads nowhere.
    UserClickRow(Control<QListWidget>(in(), "lbNamesIn"), 0);
    UserClick(Control<QLineEdit>(in(), "edNameIn"));
    UserKey(Qt::Key_A, Qt::ControlModifier);
    UserType("x");
    UserClick(Control<QLineEdit>(in(), "edNodesIn"));
    const std::vector<TargetLine> renamed = Findings(*w);
    const int at = RowStartingWith(renamed, q("ошибка: Раздел «Incoming_2»: Ключ не читается"));
    EXPECT_EQ(renamed[std::size_t(at)].page, -1);
    EXPECT_EQ(prompts.unscripted, 0);
}

// Comment lines are a warning of the check, leading nowhere. A save that
// loses nothing else asks nothing for them; one that asks says they go.
// Either way the saved file holds none, and the check then says nothing of them.
TEST_F(ChecksTest, CommentsAreReportedAndTheQuestionSaysTheyGo) {
    const std::string commented =
        ats::test::readFileBytes(ats::test::fixturePath("config/check/comments.def"));
    const QString comments =
        q("предупреждение: В файле 3 строки комментариев: формат их не хранит, при сохранении они "
          "пропадут");
    for (const bool alsoLoses : {false, true}) {
        SCOPED_TRACE(alsoLoses ? "with a key the program does not read" : "comments alone");
        w.reset();
        prompts.asked.clear();
        const auto path = OpenText(
            alsoLoses ? Replaced(commented, "Nodes=1-30\r\n", "Nodes=1-30\r\nComment=x\r\n")
                      : commented);
        UserKey(Qt::Key_F7);
        std::vector<TargetLine> lines = Findings(*w);
        ASSERT_EQ(lines.size(), alsoLoses ? 2u : 1u);
        EXPECT_EQ(lines[0].text, comments);
        EXPECT_FALSE(lines[0].error);
        EXPECT_EQ(lines[0].page, -1);
        EXPECT_TRUE(Panel(*w)
                        ->findChild<QLabel*>(QStringLiteral("lCheckSummary"))
                        ->text()
                        .startsWith(alsoLoses
                                        ? q("Замечаний: 2, из них ошибок (при сохранении будет "
                                            "потеряно): 1.")
                                        : q("Замечаний: 1, из них ошибок (при сохранении будет "
                                            "потеряно): 0.")));

        UserClick(Control<QLineEdit>(in(), "edNodesIn"));
        UserType("5");
        if (alsoLoses) prompts.answer(Save);
        prompts.answer(Ok);
        UserKey(Qt::Key_S, Qt::ControlModifier);
        ASSERT_EQ(prompts.asked.size(), alsoLoses ? 2u : 1u);
        if (alsoLoses) {
            const QString asked = prompts.asked[0].message.text;
            EXPECT_TRUE(asked.startsWith(q("При сохранении будет потеряно:\r\n\r\n") + comments +
                                         q("\r\nошибка: Входящее «город»: ")))
                << asked.toStdString();
        }
        EXPECT_EQ(prompts.asked.back().message.icon, PromptIcon::Information);
        const std::string saved = ats::test::readFileBytes(path);
        EXPECT_EQ(saved.find(';'), std::string::npos) << saved;
        EXPECT_NE(saved.find("Nodes=1-305\r\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("# a line of another program, kept\r\n"), std::string::npos);
        EXPECT_TRUE(Findings(*w).empty());
        EXPECT_EQ(prompts.unscripted, 0);
    }

    // Saved under another name, the file that holds them stays as it was:
    // the question does not say they go.
    w.reset();
    prompts.asked.clear();
    const auto path =
        OpenText(Replaced(commented, "Nodes=1-30\r\n", "Nodes=1-30\r\nComment=x\r\n"));
    const auto copy = dir->path() / "copy.def";
    prompts.answerDialog(QString::fromStdString(copy.string()));
    prompts.answer(Save);
    prompts.answer(Ok);
    Action("miSaveAs")->trigger();
    ASSERT_EQ(MessagesAsked(), 2);
    const QString asked = prompts.asked[1].message.text;
    EXPECT_TRUE(asked.contains(q("(Incoming_1/Comment)"))) << asked.toStdString();
    EXPECT_FALSE(asked.contains(q("комментари"))) << asked.toStdString();
    EXPECT_NE(ats::test::readFileBytes(path).find("; the trunk to the city"), std::string::npos);
    EXPECT_EQ(ats::test::readFileBytes(copy).find(';'), std::string::npos);
    EXPECT_EQ(prompts.unscripted, 0);
}

// A blank name ends the list the writer writes; naming it takes the loss away.
TEST_F(ChecksTest, ABlankNameIsALossUntilItIsNamed) {
    const auto path = OpenText(Replaced(MakeConfigText(3, 1, 3), "Name=in2\r\n", "Name=   \r\n"));
    ASSERT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 3);
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    prompts.answer(Cancel);
    Action("miSave")->trigger();
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_TRUE(prompts.asked[0].message.text.contains(
        q("ошибка: Входящее №2 (без имени): Направление с пустым именем и следующие за ним "
          "направления (1) не будут записаны при сохранении (Incoming_2/Name)")))
        << prompts.asked[0].message.text.toStdString();

    ClickRow(Control<QListWidget>(in(), "lbNamesIn"), 1);
    Control<QLineEdit>(in(), "edNameIn")->clear();
    Type(Control<QLineEdit>(in(), "edNameIn"), QStringLiteral("mid"));
    prompts.answer(Ok);
    Action("miSave")->trigger();
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.asked[1].message.icon, PromptIcon::Information);
    EXPECT_NE(ats::test::readFileBytes(path).find("[Incoming_3]\r\nName=in3"), std::string::npos);
    EXPECT_EQ(prompts.unscripted, 0);
}

ComparePanel* Compared(const TfrmATSPellar& window) {
    auto* panel = window.findChild<ComparePanel*>(QStringLiteral("dockCompare"));
    if (panel == nullptr) throw std::logic_error("no comparison panel");
    return panel;
}

// The comparison panel's lines once its comparison has ended.
std::vector<QString> DifferenceTexts(const TfrmATSPellar& window) {
    ComparePanel* panel = Compared(window);
    EXPECT_TRUE(QTest::qWaitFor([panel] { return !panel->running(); }, 10000));
    std::vector<QString> texts;
    for (const TargetLine& line : panel->lines()) texts.push_back(line.text);
    return texts;
}

// From the chosen file to the window, beside the pages: directions first,
// each field in its page's word with the file's key after it, then the
// routes under their outgoing direction. The lines are walked with the keys
// and gone to by Enter, a double click or the context menu; the panel stays.
TEST_F(ChecksTest, CompareWithAFileShowsTheDifferencesBesideThePagesInTheirWords) {
    OpenText(MakeConfigText(2, 2, 2));
    std::string other = MakeConfigText(3, 2, 2);
    other = Replaced(other, "Nodes=1\r\n", "Nodes=9\r\n");
    other = Replaced(other, "IncomingTimeOut=0", "IncomingTimeOut=30");
    other = Replaced(other, "AlertTimeOut=-1", "AlertTimeOut=500");
    other = Replaced(other, "UniDeleayTimeOut=0", "UniDeleayTimeOut=1");
    other = Replaced(other, "Masks_2=[1](1-)", "Masks_2=DISABLED", other.find("[Outgoing_1]"));
    other = Replaced(other, "Masks_1=[1](1-)", "Masks_1=DISABLED", other.find("[Outgoing_2]"));
    other = Replaced(other, "Masks_2=[1](1-)", "Masks_2=DISABLED", other.find("[Outgoing_2]"));
    const auto otherPath = dir->path() / "other.def";
    ats::test::writeFileBytes(otherPath, other);
    UserClickTab(2);  // from the routes, so that going to a direction shows
    prompts.answerDialog(QString::fromStdString(otherPath.string()));
    UserKey(Qt::Key_F8);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].kind, ScriptedPrompts::Kind::OpenFile);
    ComparePanel* panel = Compared(*w);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), q("Сравнение с файлом"));
    EXPECT_EQ(panel->heading(),
              q("Файл «") + QString::fromStdString(otherPath.string()) + q("» → настройки в окне"));
    EXPECT_EQ(DifferenceTexts(*w),
              (std::vector<QString>{
                  q("Входящие направления:"),
                  q("  ~ «in1»: Каналы (Nodes) «9» → «1»"),
                  q("  ~ «in1»: Таймаут (IncomingTimeOut) 30 → 0"),
                  q("  - «in3» (позиция 3)"),
                  q("Исходящие направления:"),
                  q("  ~ «out1»: Время до состояния \"свободен\", мс (AlertTimeOut) 500 → -1"),
                  q("  ~ «out1»: Задержать дозвон: случайно (UniDeleayTimeOut) да → нет"),
                  q("Маршруты:"),
                  q("  в «out1»:"),
                  q("    из «in2»: «DISABLED» → «[1](1-)»"),
                  q("  в «out2»:"),
                  q("    из «in1»: «DISABLED» → «[1](1-)»"),
                  q("    из «in2»: «DISABLED» → «[1](1-)»"),
              }));
    EXPECT_FALSE(w->Modified());

    // The keys walk the lines from the first; Enter goes to the line's
    // direction (a route's to its outgoing direction) and leaves the keys
    // with the list. A removed direction and a heading lead nowhere.
    auto* list = Control<QListWidget>(panel, "lbDifferences");
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->currentRow(), 0);
    auto names = [this](int page) {
        return page == 0 ? Control<QListWidget>(in(), "lbNamesIn")
                         : Control<QListWidget>(out(), "lbNamesOut");
    };
    const struct {
        Qt::Key key;
        int presses;
        int line;
        int page;  // where Enter goes; -1: it stays where it was
        int row;
    } walk[] = {
        {Qt::Key_Down, 1, 1, 0, 0}, {Qt::Key_Down, 10, 11, 1, 1}, {Qt::Key_Up, 2, 9, 1, 0},
        {Qt::Key_Up, 6, 3, -1, -1}, {Qt::Key_Up, 3, 0, -1, -1},   {Qt::Key_Down, 2, 2, 0, 0},
    };
    int page = pc()->currentIndex();
    int row = -1;
    for (const auto& step : walk) {
        SCOPED_TRACE(step.line);
        for (int i = 0; i < step.presses; ++i) UserKey(step.key);
        EXPECT_EQ(list->currentRow(), step.line);
        if (step.page < 0) {
            page = pc()->currentIndex();
            row = names(page == 2 ? 1 : page)->currentRow();
        }
        UserKey(Qt::Key_Return);
        if (step.page >= 0) {
            page = step.page;
            row = step.row;
        }
        EXPECT_EQ(pc()->currentIndex(), page);
        EXPECT_EQ(names(page == 2 ? 1 : page)->currentRow(), row);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), list);
    }
    // A double click and the context menu go the same way.
    UserClickTab(2);
    UserDoubleClick(list->viewport(), list->visualItemRect(list->item(2)).center());
    EXPECT_EQ(pc()->currentIndex(), 0);
    EXPECT_EQ(names(0)->currentRow(), 0);
    UserClickTab(2);
    list->scrollToItem(list->item(12));
    const MenuSeen menu = UserContextMenu(
        list->viewport(), list->visualItemRect(list->item(12)).center(), "miDifferenceGoTo");
    EXPECT_EQ(menu.names, std::vector<std::string>{"miDifferenceGoTo"});
    EXPECT_EQ(pc()->currentIndex(), 1);
    EXPECT_EQ(names(1)->currentRow(), 1);
    EXPECT_TRUE(panel->isVisible());

    // The panel follows the window: a difference put right goes from it.
    UserClickTab(0);
    UserClickRow(names(0), 0);
    UserClick(Control<QLineEdit>(in(), "edNodesIn"));
    UserKey(Qt::Key_A, Qt::ControlModifier);
    UserType("9");
    UserClick(Control<QLineEdit>(in(), "edPrefixIn"));  // leaving the field stores it
    EXPECT_TRUE(QTest::qWaitFor(
        [panel] { return !panel->running() && panel->lines().size() == 12; }, 10000))
        << panel->lines().size();
    EXPECT_EQ(DifferenceTexts(*w)[1], q("  ~ «in1»: Таймаут (IncomingTimeOut) 30 → 0"));

    // The same file: nothing differs. F8 shows it in the same panel.
    prompts.answer(Ok);
    Action("miSave")->trigger();
    prompts.answerDialog(QString::fromStdString((dir->path() / "c.def").string()));
    UserKey(Qt::Key_F8);
    EXPECT_EQ(DifferenceTexts(*w), (std::vector<QString>{q("Различий нет")}));
    EXPECT_EQ(w->findChildren<QDockWidget*>(QStringLiteral("dockCompare")).size(), 1);
    EXPECT_EQ(prompts.unscripted, 0);
}

// A window closed with the comparison open starts without it (it had
// nothing to show); the next comparison opens it where it was left.
TEST_F(ChecksTest, AComparisonPanelLeftOpenIsNotBackEmptyAtTheNextStart) {
    OpenText(MakeConfigText(2, 1, 2));
    const auto other = dir->path() / "other.def";
    ats::test::writeFileBytes(other, MakeConfigText(1, 1, 1));
    prompts.answerDialog(QString::fromStdString(other.string()));
    UserKey(Qt::Key_F8);
    ASSERT_TRUE(Compared(*w)->isVisible());
    w->addDockWidget(Qt::RightDockWidgetArea, Compared(*w));  // moved as a drag would leave it
    ASSERT_TRUE(w->close());

    StartWith({QString::fromStdString(ProgramPath().string()), {}});
    EXPECT_FALSE(Compared(*w)->isVisible());
    prompts.answerDialog(QString::fromStdString(other.string()));
    UserKey(Qt::Key_F8);
    EXPECT_TRUE(Compared(*w)->isVisible());
    EXPECT_EQ(w->dockWidgetArea(Compared(*w)), Qt::RightDockWidgetArea);
    EXPECT_FALSE(DifferenceTexts(*w).empty());
    EXPECT_EQ(prompts.unscripted, 0);
}

// Two configurations given as tables (a version kept elsewhere and the
// window's): the panel shows their differences at once under both titles,
// its lines go to the window's directions, and it follows no text.
TEST_F(ChecksTest, TheComparisonPanelComparesTwoConfigurationsGivenWithTheirTitles) {
    OpenText(MakeConfigText(2, 1, 2));
    IniDocument kept;
    kept.parse(Replaced(MakeConfigText(2, 1, 2), "Nodes=2\r\n", "Nodes=7\r\n"));
    auto version = std::make_unique<TransitConfiguration>();
    const DirectionCounts counts =
        ats::ReadConfiguration(kept, version->incoming, version->outgoing);
    ComparePanel* panel = Compared(*w);
    EXPECT_FALSE(panel->isVisible());
    panel->ShowComparison(q("История"), q("Версия 3"),
                          {version->incoming, version->outgoing, counts}, q("настройки в окне"),
                          {w->incomingTable(), w->outgoingTable(), DirectionCounts{2, 1}});
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->running());
    EXPECT_FALSE(panel->followsTexts());
    EXPECT_EQ(panel->windowTitle(), q("История"));
    EXPECT_EQ(panel->heading(), q("Версия 3 → настройки в окне"));
    ASSERT_EQ(DifferenceTexts(*w), (std::vector<QString>{
                                       q("Входящие направления:"),
                                       q("  ~ «in2»: Каналы (Nodes) «7» → «2»"),
                                   }));
    auto* list = Control<QListWidget>(panel, "lbDifferences");
    UserClickTab(1);
    UserDoubleClick(list->viewport(), list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(pc()->currentIndex(), 0);
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->currentRow(), 1);
    // An edit leaves the lines as they were given.
    UserClick(Control<QLineEdit>(in(), "edNodesIn"));
    UserType("0");
    UserClick(Control<QLineEdit>(in(), "edPrefixIn"));
    QTest::qWait(500);
    EXPECT_FALSE(panel->running());
    EXPECT_EQ(panel->lines().size(), 2u);
    EXPECT_EQ(prompts.unscripted, 0);
}

// What happens to the file between the open and the save.
struct DiskChange {
    const char* name;
    void (*change)(const std::filesystem::path& file);
    const char* expectedLine;  ///< a line of the differences from the disk to the window
};

void KeepTime(const std::filesystem::path& file, const std::function<void()>& change) {
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    change();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

const DiskChange kDiskChanges[] = {
    {"OtherBytes",
     [](const std::filesystem::path& f) {
         ats::test::writeFileBytes(f,
                                   Replaced(MakeConfigText(2, 1, 2), "Nodes=2\r\n", "Nodes=7\r\n"));
     },
     "  ~ «in2»: Каналы (Nodes) «7» → «2»"},
    {"SameSizeAndTimeOtherBytes",
     [](const std::filesystem::path& f) {
         KeepTime(f, [&] {
             ats::test::writeFileBytes(
                 f, Replaced(MakeConfigText(2, 1, 2), "Nodes=2\r\n", "Nodes=8\r\n"));
         });
     },
     "  ~ «in2»: Каналы (Nodes) «8» → «2»"},
    {"SameBytesAnotherFile",
     [](const std::filesystem::path& f) {
         KeepTime(f, [&] {
             const auto copy = f.parent_path() / "copy.tmp";
             ats::test::writeFileBytes(copy, ats::test::readFileBytes(f));
             std::filesystem::rename(copy, f);
         });
     },
     "  ~ «in1»: Каналы (Nodes) «1» → «15»"},
    // A removed file is asked about in words of its own (SaveAsTest).
};

class FileChangedOnDisk : public WindowTest, public ::testing::WithParamInterface<DiskChange> {};

// Нет stores nothing; Сравнить… shows the differences and asks again; Да
// saves; a second save after it asks nothing.
TEST_P(FileChangedOnDisk, TheSaveAsksWithYesNoAndCompare) {
    const auto path = OpenText(MakeConfigText(2, 1, 2));
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    GetParam().change(path);
    const bool existed = std::filesystem::exists(path);
    const std::string onDisk = existed ? ats::test::readFileBytes(path) : std::string();
    const QString question = q("Файл «") + QString::fromStdString(path.string()) +
                             q("» изменён на диске после открытия. Перезаписать?");

    prompts.answer(No);
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].message.text, question);
    EXPECT_EQ(prompts.asked[0].message.buttons, unsigned(Yes | No | Compare));
    EXPECT_EQ(prompts.asked[0].message.defaultButton, No);
    EXPECT_EQ(std::filesystem::exists(path), existed);
    if (existed) {
        EXPECT_EQ(ats::test::readFileBytes(path), onDisk);
    }
    EXPECT_TRUE(w->Modified());

    prompts.answer(Compare);
    prompts.answerList(std::nullopt);
    prompts.answer(Yes);
    prompts.answer(Ok);
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(prompts.asked.size(), 5u);
    const ListRequest& shown = prompts.asked[2].list;
    EXPECT_EQ(prompts.asked[2].kind, ScriptedPrompts::Kind::List);
    EXPECT_EQ(shown.text, q("Файл «") + QString::fromStdString(path.string()) +
                              q("» на диске → сохраняемые настройки"));
    EXPECT_NE(std::find(shown.lines.begin(), shown.lines.end(), q(GetParam().expectedLine)),
              shown.lines.end());
    EXPECT_EQ(prompts.asked[3].message.text, question);
    // "Сравнить…" of the question shows its list there, not beside the pages.
    EXPECT_FALSE(Compared(*w)->isVisible());
    EXPECT_EQ(prompts.asked[4].message.icon, PromptIcon::Information);
    EXPECT_NE(ats::test::readFileBytes(path).find("Nodes=15\r\n"), std::string::npos);
    EXPECT_FALSE(w->Modified());

    // The save remembered the file anew.
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("6"));
    prompts.answer(Ok);
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(prompts.asked.size(), 6u);
    EXPECT_EQ(prompts.asked[5].message.icon, PromptIcon::Information);
    EXPECT_EQ(prompts.unscripted, 0);
}

INSTANTIATE_TEST_SUITE_P(Changes, FileChangedOnDisk, ::testing::ValuesIn(kDiskChanges),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ChecksTest, AnUnchangedFileOrAnotherNameSavesWithoutAsking) {
    const auto path = OpenText(MakeConfigText(2, 1, 2));
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    prompts.answer(Ok);
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].message.icon, PromptIcon::Information);

    // Changed on disk, but saved under another name over another changed file.
    ats::test::writeFileBytes(path, MakeConfigText(1, 1, 1));
    const auto other = dir->path() / "other.def";
    ats::test::writeFileBytes(other, MakeConfigText(1, 1, 1));
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("6"));
    prompts.answerDialog(QString::fromStdString(other.string()));
    prompts.answer(Yes);  // another existing file is replaced only when asked
    prompts.answer(Ok);
    Action("miSaveAs")->trigger();
    ASSERT_EQ(prompts.asked.size(), 4u);
    EXPECT_TRUE(prompts.asked[2].message.text.endsWith(q("уже существует. Заменить его?")));
    EXPECT_EQ(prompts.asked[3].message.icon, PromptIcon::Information);
    EXPECT_NE(ats::test::readFileBytes(other).find("Nodes=156\r\n"), std::string::npos);
    EXPECT_EQ(ats::test::readFileBytes(path), MakeConfigText(1, 1, 1));
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test
