// The window's check and comparison commands over real files, the question
// before a save that would lose what the open file holds, and the question
// before saving over a file that changed on disk since the window read it.

#include <fcntl.h>
#include <sys/stat.h>

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <functional>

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
        {"miCompareFile", "Сравнить с файлом…", {}, true},
        {"miCompareDB", "Сравнить с копией в БД", {}, false},  // not connected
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

// F7 lists what a save would lose first, then what the configuration as it
// would be saved shows; the line activated leads to its page and row.
TEST_F(ChecksTest, TheCheckListsTheFindingsAndGoesToTheDirection) {
    OpenText(FlawedText());
    const std::vector<QString> prefixes = {
        q("ошибка Incoming_2/Comment: "),
        q("ошибка Outgoing_1/Masks_3: "),
        q("предупреждение Outgoing_2/Name: "),
    };
    const struct {
        int activated;
        int page;
        int row;
        const char* name;
    } cases[] = {
        {0, 0, 1, "in2"},
        {2, 1, 1, "OUT1"},
        {1, 1, 0, "out1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.activated);
        pc()->setCurrentIndex(c.page == 0 ? 1 : 0);
        prompts.answerList(c.activated);
        Key(Qt::Key_F7);
        const std::vector<QString> lines = ListLines(prompts);
        ASSERT_EQ(lines.size(), prefixes.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].startsWith(prefixes[i])) << lines[i].toStdString();
        EXPECT_EQ(prompts.asked.back().list.caption, q("Проверка конфигурации"));
        EXPECT_EQ(pc()->currentIndex(), c.page);
        EXPECT_EQ((c.page == 0 ? in().lbNamesIn : out().lbNamesOut)->currentRow(), c.row);
        EXPECT_EQ(c.page == 0 ? in().edNameIn->text() : out().edNameOut->text(), q(c.name));
    }
    // Closed without a choice: nothing moves, nothing changes. (Showing
    // out1 filled its short table, which the configuration now holds.)
    pc()->setCurrentIndex(0);
    const bool modified = w->Modified();
    prompts.answerList(std::nullopt);
    Action("miCheck")->trigger();
    EXPECT_EQ(pc()->currentIndex(), 0);
    EXPECT_EQ(prompts.unscripted, 0);
    EXPECT_EQ(w->Modified(), modified);
}

TEST_F(ChecksTest, TheCheckFollowsTheEditsAndSaysWhenThereIsNothing) {
    OpenText(FlawedText());
    pc()->setCurrentIndex(1);
    ClickRow(out().lbNamesOut, 1);
    out().edNameOut->clear();
    Type(out().edNameOut, QStringLiteral("out2"));
    prompts.answerList(std::nullopt);
    Action("miCheck")->trigger();
    EXPECT_EQ(ListLines(prompts).size(), 2u);  // the duplicate name is gone

    w.reset();
    OpenText(MakeConfigText(2, 1, 2), "clean.def");
    prompts.answer(Ok);
    Action("miCheck")->trigger();
    EXPECT_EQ(prompts.asked.back().kind, ScriptedPrompts::Kind::Message);
    EXPECT_EQ(prompts.asked.back().message.text, q("Замечаний нет."));
    EXPECT_EQ(prompts.unscripted, 0);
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
            Type(in().edNodesIn, QStringLiteral("5"));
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
    ASSERT_EQ(in().lbNamesIn->count(), 3);
    Type(in().edNodesIn, QStringLiteral("5"));
    prompts.answer(Cancel);
    Action("miSave")->trigger();
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_TRUE(prompts.asked[0].message.text.contains(
        q("ошибка Incoming_2/Name: Направление с пустым именем и следующие за ним направления "
          "(1) не будут записаны при сохранении")))
        << prompts.asked[0].message.text.toStdString();

    ClickRow(in().lbNamesIn, 1);
    in().edNameIn->clear();
    Type(in().edNameIn, QStringLiteral("mid"));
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
    Type(in().edNodesIn, QStringLiteral("5"));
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
    Type(in().edNodesIn, QStringLiteral("6"));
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
    Type(in().edNodesIn, QStringLiteral("5"));
    prompts.answer(Ok);
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].message.icon, PromptIcon::Information);

    // Changed on disk, but saved under another name over another changed file.
    ats::test::writeFileBytes(path, MakeConfigText(1, 1, 1));
    const auto other = dir->path() / "other.def";
    ats::test::writeFileBytes(other, MakeConfigText(1, 1, 1));
    Type(in().edNodesIn, QStringLiteral("6"));
    prompts.answerDialog(QString::fromStdString(other.string()));
    prompts.answer(Ok);
    Action("miSaveAs")->trigger();
    ASSERT_EQ(prompts.asked.size(), 3u);
    EXPECT_EQ(prompts.asked[2].message.icon, PromptIcon::Information);
    EXPECT_NE(ats::test::readFileBytes(other).find("Nodes=156\r\n"), std::string::npos);
    EXPECT_EQ(ats::test::readFileBytes(path), MakeConfigText(1, 1, 1));
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test
