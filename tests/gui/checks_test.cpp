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

std::vector<QString> ListLines(const ScriptedPrompts& prompts) {
    for (auto it = prompts.asked.rbegin(); it != prompts.asked.rend(); ++it)
        if (it->kind == ScriptedPrompts::Kind::List) return it->list.lines;
    ADD_FAILURE() << "no list was shown";
    return {};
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
    EXPECT_EQ(asked.count(q("ошибка Outgoing_1/Masks_")), 100);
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
            EXPECT_TRUE(
                asked.text.startsWith(q("При сохранении будет потеряно:\r\n\r\nошибка "
                                        "Incoming_2/Comment: ")))
                << asked.text.toStdString();
            EXPECT_TRUE(asked.text.contains(q("\r\nошибка Outgoing_1/Masks_3: ")));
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

// A blank name ends the list the writer writes; naming it takes the loss away.
TEST_F(ChecksTest, ABlankNameIsALossUntilItIsNamed) {
    const auto path = OpenText(Replaced(MakeConfigText(3, 1, 3), "Name=in2\r\n", "Name=   \r\n"));
    ASSERT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 3);
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    prompts.answer(Cancel);
    Action("miSave")->trigger();
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_TRUE(prompts.asked[0].message.text.contains(
        q("ошибка Incoming_2/Name: Направление с пустым именем и следующие за ним направления "
          "(1) не будут записаны при сохранении")))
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

// From the chosen file to the window: directions first, then the routes
// under their outgoing direction.
TEST_F(ChecksTest, CompareWithAFileListsTheDifferencesGroupedByOutgoingDirection) {
    OpenText(MakeConfigText(2, 2, 2));
    std::string other = MakeConfigText(3, 2, 2);
    other = Replaced(other, "Nodes=1\r\n", "Nodes=9\r\n");
    other = Replaced(other, "Masks_2=[1](1-)", "Masks_2=DISABLED", other.find("[Outgoing_1]"));
    other = Replaced(other, "Masks_1=[1](1-)", "Masks_1=DISABLED", other.find("[Outgoing_2]"));
    other = Replaced(other, "Masks_2=[1](1-)", "Masks_2=DISABLED", other.find("[Outgoing_2]"));
    const auto otherPath = dir->path() / "other.def";
    ats::test::writeFileBytes(otherPath, other);
    prompts.answerDialog(QString::fromStdString(otherPath.string()));
    prompts.answerList(std::nullopt);
    Action("miCompareFile")->trigger();
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.asked[0].kind, ScriptedPrompts::Kind::OpenFile);
    const ListRequest& shown = prompts.asked[1].list;
    EXPECT_EQ(shown.caption, q("Сравнение с файлом"));
    EXPECT_EQ(shown.text,
              q("Файл «") + QString::fromStdString(otherPath.string()) + q("» → настройки в окне"));
    EXPECT_EQ(shown.lines, (std::vector<QString>{
                               q("Входящие направления:"),
                               q("  ~ «in1»: Nodes «9» → «1»"),
                               q("  - «in3» (позиция 3)"),
                               q("Маршруты:"),
                               q("  в «out1»:"),
                               q("    из «in2»: «DISABLED» → «[1](1-)»"),
                               q("  в «out2»:"),
                               q("    из «in1»: «DISABLED» → «[1](1-)»"),
                               q("    из «in2»: «DISABLED» → «[1](1-)»"),
                           }));
    EXPECT_FALSE(w->Modified());

    // The line activated goes to its direction in the window: a changed
    // direction, a route's outgoing direction; a removed one and a heading
    // lead nowhere. F8 runs the same command.
    const struct {
        int line;
        int page;
        int row;
    } goTo[] = {{1, 0, 0}, {7, 1, 1}, {4, 1, 0}, {2, -1, -1}, {0, -1, -1}};
    for (const auto& g : goTo) {
        SCOPED_TRACE(g.line);
        UserClickTab(2);
        prompts.answerDialog(QString::fromStdString(otherPath.string()));
        prompts.answerList(g.line);
        UserKey(Qt::Key_F8);
        EXPECT_EQ(prompts.asked.back().list.caption, q("Сравнение с файлом"));
        if (g.page < 0) {
            EXPECT_EQ(pc()->currentIndex(), 2);
            continue;
        }
        EXPECT_EQ(pc()->currentIndex(), g.page);
        EXPECT_EQ((g.page == 0 ? Control<QListWidget>(in(), "lbNamesIn")
                               : Control<QListWidget>(out(), "lbNamesOut"))
                      ->currentRow(),
                  g.row);
    }

    // The same file: nothing differs.
    prompts.answerDialog(QString::fromStdString((dir->path() / "c.def").string()));
    prompts.answerList(std::nullopt);
    Action("miCompareFile")->trigger();
    EXPECT_EQ(ListLines(prompts), (std::vector<QString>{q("Различий нет")}));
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
     "  ~ «in2»: Nodes «7» → «2»"},
    {"SameSizeAndTimeOtherBytes",
     [](const std::filesystem::path& f) {
         KeepTime(f, [&] {
             ats::test::writeFileBytes(
                 f, Replaced(MakeConfigText(2, 1, 2), "Nodes=2\r\n", "Nodes=8\r\n"));
         });
     },
     "  ~ «in2»: Nodes «8» → «2»"},
    {"SameBytesAnotherFile",
     [](const std::filesystem::path& f) {
         KeepTime(f, [&] {
             const auto copy = f.parent_path() / "copy.tmp";
             ats::test::writeFileBytes(copy, ats::test::readFileBytes(f));
             std::filesystem::rename(copy, f);
         });
     },
     "  ~ «in1»: Nodes «1» → «15»"},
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
