/*
 * Drives the main window's file commands through its widgets and checks the prompts shown, the
 * window's state and the bytes left on disk. A test brings up a window, makes an edit, queues the
 * answers to the coming dialogs and messages in the order they will appear, and only then triggers
 * the command, because the prompts are answered before the trigger returns. What was asked is then
 * read from a shared record that grows through the test, so indices count from its start unless it
 * is cleared. Later groups cover edits still in a field, input that is no configuration, backups
 * left by interrupted saves, and saving over other files.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

#include "config/file_io.h"
#include "gui/error_report.h"
#include "gui_fixture.h"

namespace ats::gui::test {
namespace {

using FileCommandsTest = WindowTest;

// The first argument gives the number of incoming directions, so this text fills lbNamesIn with 2
// rows. It is built during static initialisation, so MakeConfigText must not rely on
// namespace-scope objects of other source files that need run-time construction.
const std::string kConfig = MakeConfigText(2, 2, 2);

// Pins captions, shortcuts, visibility, icons and menu order. Actions are found by object name, so
// renaming one in the window breaks this test even when the menu looks the same.
TEST_F(FileCommandsTest, MenuItems) {
    Start();
    struct Item {
        const char* name;
        const char* caption;
        QKeySequence shortcut;
        // Hidden actions are listed as well: they must still exist under their names with caption
        // and shortcut, and may carry an icon, as miImport does, or none, as miOpenDB.
        bool visible;
        bool hasIcon;
    } items[] = {
        {"miCreateNew", "Создать новый...", QKeySequence(Qt::CTRL | Qt::Key_N), true, true},
        {"miOpen", "Открыть...", QKeySequence(Qt::CTRL | Qt::Key_O), true, true},
        {"miOpenDB", "Открыть из БД...", QKeySequence(Qt::CTRL | Qt::Key_D), false, false},
        {"miImport", "Импортировать...", QKeySequence(Qt::CTRL | Qt::Key_I), false, true},
        {"miSave", "Сохранить", QKeySequence(Qt::CTRL | Qt::Key_S), true, true},
        {"miSaveAs", "Сохранить как...", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_S), true,
         true},
        {"miEXIT", "Выход", QKeySequence(Qt::ALT | Qt::Key_X), true, true},
        {"miHistory", "История…", {}, true, true},
        {"miRegister", "Зарегистрировать локально", {}, true, true},
        {"miRegisterRemote", "Зарегистрировать удаленно", {}, true, true},
        {"miMiniHelp", "Краткая справка", QKeySequence(Qt::Key_F1), false, true},
        {"miAbout", "О программе...", {}, true, true},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.name);
        auto* a = w->findChild<QAction*>(QString::fromLatin1(item.name));
        // A missing action ends the whole test here, because the checks below dereference the
        // pointer. The trace set above names the item that failed.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), q(item.caption));
        EXPECT_EQ(a->shortcut(), item.shortcut);
        EXPECT_EQ(a->isVisible(), item.visible);
        EXPECT_EQ(!a->icon().isNull(), item.hasIcon);
    }
    // The action list holds hidden entries and separators too, so the expected order has 16 names
    // although fewer are seen. A submenu such as miMRU appears as its menu action, so the name
    // compared is that action's own object name.
    const QList<QAction*> file = Menu("miFile")->actions();
    QStringList order;
    for (QAction* a : file) order << a->objectName();
    EXPECT_EQ(order,
              QStringList({"miCreateNew", "miOpen", "miOpenDB", "miImport", "miFileSep3", "miMRU",
                           "miFileSep1", "miSave", "miSaveAs", "miFileSepChecks", "miCheck",
                           "miCompareFile", "miCompareDB", "miHistory", "miFileSep2", "miEXIT"}));
    // Visibility of a submenu belongs to its menu action. The QMenu widget itself is hidden until
    // it pops up, so asking the menu would prove nothing.
    EXPECT_FALSE(Menu("miMRU")->menuAction()->isVisible());
    EXPECT_FALSE(Menu("miOps")->menuAction()->isVisible());
    EXPECT_TRUE(Menu("miHelp")->menuAction()->isVisible());
    EXPECT_TRUE(Menu("miFile")->menuAction()->isVisible());
    EXPECT_EQ(w->menuBar()->actions().size(), 4);  // "Правка" among them
}

// Follows one successful open: what the dialog is given, how many rows arrive and how the path
// enters the title. A second open, cancelled, shows that the last chosen name is offered again.
TEST_F(FileCommandsTest, OpenAsksForFileWithFilter) {
    Start();
    const auto path = dir->path() / "c.def";
    ats::test::writeFileBytes(path, kConfig);
    prompts.answerDialog(QString::fromStdString(path.string()));
    Action("miOpen")->trigger();
    // Exactly one prompt means the dialog alone: a good file opened over an unmodified window
    // brings no message. The assertion also guards the index below.
    ASSERT_EQ(prompts.asked.size(), 1u);
    const auto& f = prompts.asked[0].file;
    EXPECT_EQ(f.defaultSuffix, QStringLiteral("def"));
    EXPECT_EQ(f.filter, q("Файлы конфигурации (*.def *.cfg);;Все файлы (*)"));
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 2);
    EXPECT_EQ(w->windowTitle(), q("Управление Транзитной АТС ВАНТО - [") +
                                    QString::fromStdString(path.string()) + "]");
    // The next time the dialog offers the name chosen last.
    prompts.answerDialog(std::nullopt);
    // The answer std::nullopt stands for a cancelled dialog. The record was not cleared, so this
    // second dialog is entry 1.
    Action("miOpen")->trigger();
    EXPECT_EQ(prompts.asked[1].file.fileName, QString::fromStdString(path.string()));
}

// A missing file is noticed before the open configuration is given up: both rows and the name
// c.def stay. This differs from a file that exists but fails on reading, where the old
// configuration is dropped.
TEST_F(FileCommandsTest, OpenMissingFileReportsError) {
    OpenText(kConfig);
    const auto missing = dir->path() / "none.def";
    prompts.answerDialog(QString::fromStdString(missing.string()));
    prompts.answer(Ok);
    Action("miOpen")->trigger();
    ASSERT_EQ(prompts.asked.size(), 2u);
    const auto& m = prompts.asked[1].message;
    EXPECT_EQ(m.text, q("Файл не найден!\r\n") + QString::fromStdString(missing.string()) + ".");
    // Error messages carry the bare program caption without the file name, unlike the save
    // question, whose caption is the full window title.
    EXPECT_EQ(m.caption, q("Управление Транзитной АТС ВАНТО"));
    EXPECT_EQ(m.icon, PromptIcon::Error);
    EXPECT_EQ(m.buttons, static_cast<unsigned>(Ok));
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 2);
    EXPECT_EQ(w->currentFile().CurrentName, (dir->path() / "c.def").string());
}

// A file that exists but cannot be read (here the process's own memory,
// which reads as an input/output error for root too) is reported, and the
// window is left without a configuration under that name, as at a start on
// such a file: the directions shown before never go on under the name of the
// file that failed, where Save would write them.
TEST_F(FileCommandsTest, AFileThatCannotBeReadLeavesNoConfigurationBehind) {
    OpenText(kConfig);
    Type(Control<QLineEdit>(in(), "edNameIn"), QStringLiteral("zz"));
    // Moving the focus away from the edit is what stores the typed text and marks the window
    // modified. Without it the assertion below would test a field still being edited.
    Focus(Control<QListWidget>(in(), "lbNamesIn"));
    ASSERT_TRUE(w->Modified());
    // The script follows the order of the prompts: the dialog, the save question, the doubt about
    // the content, the error. Swapping two answers would give a button to the wrong question.
    prompts.answerDialog(QStringLiteral("/proc/self/mem"));
    prompts.answer(No);   // the changes are not saved
    prompts.answer(Yes);  // opened although it does not look like a configuration
    prompts.answer(Ok);   // the read error
    Action("miOpen")->trigger();
    ASSERT_FALSE(prompts.asked.empty());
    EXPECT_EQ(prompts.asked.back().message.icon, PromptIcon::Error);
    EXPECT_TRUE(prompts.asked.back().message.text.contains(QStringLiteral("/proc/self/mem")))
        << prompts.asked.back().message.text.toStdString();
    // The failed file's name is taken over, so the lists must be empty and the document null. Rows
    // kept from c.def would now stand under /proc/self/mem.
    EXPECT_EQ(w->currentFile().CurrentName, "/proc/self/mem");
    EXPECT_EQ(w->ConfigDocument(), nullptr);
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 0);
    EXPECT_EQ(Control<QListWidget>(out(), "lbNamesOut")->count(), 0);
    EXPECT_FALSE(w->Modified());
    // A count of zero shows that no prompt came up beyond the scripted ones. The checks on the
    // last entry alone would not reveal an extra question in between.
    EXPECT_EQ(prompts.unscripted, 0);
}

// Opening another file over unsaved changes asks first, as New does, so an
// edit is never dropped without the user's word.
TEST_F(FileCommandsTest, OpenWhileModifiedAsksFirst) {
    struct Case {
        const char* name;
        PromptButton answer;
        // Tells whether the new file ends up open. It decides both results: when true the window
        // is unmodified with the 1 row of d.def, when false it stays modified with the 2 rows of
        // kConfig.
        bool opened;
    } cases[] = {{"No drops the changes", No, true}, {"Cancel keeps them", Cancel, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenText(kConfig);
        Type(Control<QLineEdit>(in(), "edNameIn"), QStringLiteral("zz"));
        Focus(Control<QListWidget>(in(), "lbNamesIn"));  // stored: the configuration is modified
        ASSERT_TRUE(w->Modified());
        const auto other = dir->path() / "d.def";
        ats::test::writeFileBytes(other, MakeConfigText(1, 0, 0));
        // The record is emptied on each pass so that entry 0 is this pass's dialog and entry 1 its
        // question. Otherwise the second pass would read the prompts of the first.
        prompts.asked.clear();
        prompts.answerDialog(QString::fromStdString(other.string()));
        prompts.answer(c.answer);
        Action("miOpen")->trigger();
        // The file is chosen first and the save question comes second, so answering Cancel there
        // discards a choice already made in the dialog.
        ASSERT_EQ(prompts.asked.size(), 2u);
        EXPECT_EQ(prompts.asked[1].message.text, q("Были произведены изменения! Сохранить?"));
        EXPECT_EQ(w->Modified(), !c.opened);
        EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), c.opened ? 1 : 2);
    }
}

// Yes on a configuration that has no file name yet leads on to the Save As dialog. Cancelling that
// dialog must abandon New as well, or the direction just added would be lost although the user
// asked to save it.
TEST_F(FileCommandsTest, NewYesWithEmptyNameAndCancelledSaveAs) {
    Start();
    QTest::mouseClick(Control<QToolButton>(in(), "btAddIN"), Qt::LeftButton);
    KeyText(Control<QLineEdit>(in(), "edNameIn"), QStringLiteral("Q"));
    ASSERT_TRUE(w->Modified());
    Focus(Control<QListWidget>(in(), "lbNamesIn"));  // the name is stored
    prompts.answer(Yes);
    prompts.answerDialog(std::nullopt);
    Action("miCreateNew")->trigger();
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.asked[0].message.text, q("Были произведены изменения! Сохранить?"));
    // The buttons are bit flags joined into one value, so this comparison also fails when an extra
    // button is offered, not just when one is missing.
    EXPECT_EQ(prompts.asked[0].message.buttons, static_cast<unsigned>(Yes | No | Cancel));
    EXPECT_EQ(prompts.asked[0].message.defaultButton, No);
    EXPECT_EQ(prompts.asked[0].message.icon, PromptIcon::Question);
    EXPECT_EQ(prompts.asked[1].kind, ScriptedPrompts::Kind::SaveFile);
    EXPECT_EQ(prompts.asked[1].file.title, q("Сохранить как..."));
    // With no file open the dialog starts in the bin folder under the test directory. The expected
    // string includes the trailing slash, and the offered name is empty.
    EXPECT_EQ(prompts.asked[1].file.folder,
              QString::fromStdString((dir->path() / "bin/").string()));
    EXPECT_EQ(prompts.asked[1].file.fileName, QString());
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 1);
    // Table records are counted from 1 while list rows are counted from 0, so the first direction
    // shown is record 1 here.
    EXPECT_EQ(w->incomingTable()[1].Name, "Q");
}

// No drops the typed "5" and clears name, title, lists and modified state, with no further prompt
// scripted.
TEST_F(FileCommandsTest, NewAnsweredNoResetsEverything) {
    OpenText(kConfig);
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    prompts.answer(No);
    Action("miCreateNew")->trigger();
    EXPECT_FALSE(w->Modified());
    EXPECT_TRUE(w->currentFile().CurrentName.empty());
    EXPECT_EQ(w->windowTitle(), q("Управление Транзитной АТС ВАНТО"));
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 0);
    EXPECT_EQ(Control<QListWidget>(out(), "lbNamesOut")->count(), 0);
    // The tables keep their records after a reset and go back to defaults instead of shrinking, so
    // record 1 can still be read while the list shows 0 rows.
    EXPECT_EQ(w->incomingTable()[1].Name, "_noname_");
    EXPECT_EQ(w->outgoingTable()[1].AlertTimeOut, -1);
    EXPECT_NE(w->ConfigDocument(), nullptr);  // left as it was
    EXPECT_FALSE(Action("miSave")->isEnabled());
}

// The field being edited is stored before the question, so "Да" saves what the
// user sees.
TEST_F(FileCommandsTest, NewSavesTheTextBeingEditedWhenAnsweredYes) {
    const auto path = OpenText(kConfig);
    // Page 1 holds the outgoing directions and page 0 the incoming ones. New returns to page 0,
    // which is checked at the end, so starting on page 1 makes that check meaningful.
    pc()->setCurrentIndex(1);
    Type(Control<QLineEdit>(out(), "edNodesOut"), QStringLiteral("5"));
    prompts.answer(Yes);
    // Answers the message that reports the successful save. Each successful save in these tests
    // needs this extra Ok in the script.
    prompts.answer(Ok);
    Action("miCreateNew")->trigger();
    EXPECT_EQ(prompts.unscripted, 0);
    const std::string saved = ats::test::readFileBytes(path);
    // Type adds to the text already in the field: Nodes was "1", "5" is typed, and "15" is
    // written. The section header in the search string ties the value to the first outgoing
    // direction.
    EXPECT_NE(saved.find("[Outgoing_1]\r\nName=out1\r\nNodes=15\r\n"), std::string::npos);
    EXPECT_EQ(pc()->currentIndex(), 0);
    EXPECT_TRUE(w->currentFile().CurrentName.empty());
    EXPECT_FALSE(w->Modified());
}

// Cancel stops the close but does not undo the commit made before the question: the field and
// record 1 both hold "15", and the window remains modified.
TEST_F(FileCommandsTest, CloseCancelKeepsTypedTextStoredAndModified) {
    OpenText(kConfig);
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    prompts.answer(Cancel);
    // QWidget::close returns false when the close event is refused, so the return value and the
    // visibility are two views of the same refusal.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(Control<QLineEdit>(in(), "edNodesIn")->text(), QStringLiteral("15"));
    EXPECT_EQ(w->incomingTable()[1].Nodes, "15");
    EXPECT_EQ(prompts.asked[0].message.caption, w->windowTitle());
}

TEST_F(FileCommandsTest, CloseNoClosesWithoutSaving) {
    const auto path = OpenText(kConfig);
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    prompts.answer(No);
    Action("miEXIT")->trigger();
    EXPECT_FALSE(w->isVisible());
    // The whole file is compared, not just Nodes, so any write at all during the close would show
    // up.
    EXPECT_EQ(ats::test::readFileBytes(path), kConfig);
}

// The close counterpart of the cancelled Save As under New: a Yes that does not end in a saved
// file must not let the window go.
TEST_F(FileCommandsTest, CloseYesWithCancelledSaveAsStaysOpen) {
    Start();
    QTest::mouseClick(Control<QToolButton>(in(), "btAddIN"), Qt::LeftButton);
    prompts.answer(Yes);
    prompts.answerDialog(std::nullopt);
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->Modified());
}

TEST_F(FileCommandsTest, CloseYesSaves) {
    const auto path = OpenText(kConfig);
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    prompts.answer(Yes);
    prompts.answer(Ok);
    EXPECT_TRUE(w->close());
    EXPECT_NE(ats::test::readFileBytes(path).find("Nodes=15\r\n"), std::string::npos);
}

// Saving over another configuration merges into it: sections the program does not know stay, while
// the directions are replaced as a set. The target starts with 5 incoming directions and must end
// with the 2 of the open file.
TEST_F(FileCommandsTest, SaveAsReplacesFileKeepingForeignSections) {
    OpenText(kConfig);
    const auto target = dir->path() / "other.cfg";
    ats::test::writeFileBytes(target, "[Foreign]\r\nA=1\r\n" + MakeConfigText(5, 0, 0));
    prompts.answerDialog(QString::fromStdString(target.string()));
    prompts.answer(Yes);
    prompts.answer(Ok);
    Key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // Three entries in order: the Save As dialog, the question about replacing, the success
    // message. The dialog offers the current file's name, not the target's.
    ASSERT_EQ(prompts.asked.size(), 3u);
    EXPECT_EQ(prompts.asked[0].file.fileName,
              QString::fromStdString((dir->path() / "c.def").string()));
    // Another existing file is replaced only when the user says so.
    EXPECT_EQ(prompts.asked[1].message.text, q("Файл \"") +
                                                 QString::fromStdString(target.string()) +
                                                 q("\" уже существует. Заменить его?"));
    EXPECT_EQ(prompts.asked[2].message.text,
              q("Файл \"") + QString::fromStdString(target.string()) + q("\" сохранён успешно."));
    EXPECT_EQ(prompts.asked[2].message.icon, PromptIcon::Information);
    EXPECT_EQ(w->currentFile().CurrentName, target.string());
    EXPECT_EQ(w->currentFile().PreviousName, (dir->path() / "c.def").string());
    const std::string saved = ats::test::readFileBytes(target);
    // A rfind that may match only at position 0 is a test for the beginning of the text. The
    // foreign section therefore stays in front, and a blank line now separates it from [Common].
    EXPECT_EQ(saved.rfind("[Foreign]\r\nA=1\r\n\r\n[Common]\r\nIncoming=2\r\n", 0), 0u);
    // Direction 3 existed only in the old target. Finding it would mean that stale sections were
    // left beyond the new count of 2.
    EXPECT_EQ(saved.find("[Incoming_3]"), std::string::npos);
    // The window's own text must equal the file, foreign section included, so that it describes
    // the merged result and not the text opened from c.def.
    EXPECT_EQ(w->GetConfigText(), saved);
}

TEST_F(FileCommandsTest, SaveAsCancelledChangesNothing) {
    OpenText(kConfig);
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    prompts.answerDialog(std::nullopt);
    Action("miSaveAs")->trigger();
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(w->currentFile().CurrentName, (dir->path() / "c.def").string());
    // Save As commits the field before it asks.
    EXPECT_EQ(w->incomingTable()[1].Nodes, "15");
}

// The target's folder does not exist, so the write itself fails after the dialog was accepted. The
// edits stay marked as modified, but the chosen path has already become the current name.
TEST_F(FileCommandsTest, SaveFailureGoesToErrorReport) {
    OpenText(kConfig);
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    const auto target = dir->path() / "missing-folder" / "x.def";
    prompts.answerDialog(QString::fromStdString(target.string()));
    prompts.answer(Ok);
    Action("miSaveAs")->trigger();
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.asked[1].message.icon, PromptIcon::Error);
    EXPECT_EQ(prompts.asked[1].message.caption, q("Управление Транзитной АТС ВАНТО"));
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(w->currentFile().CurrentName, target.string());
}

// Opens a file, edits it through the widgets, saves and compares the bytes:
// what was not edited survives unchanged, a character CP1251 lacks is refused
// as it is typed.
TEST_F(FileCommandsTest, EditAndSaveKeepsUneditedBytes) {
    const auto path = dir->path() / "edit.def";
    // Works on a copy in the test directory, since the save below would otherwise overwrite the
    // fixture and spoil later runs.
    ats::test::writeFileBytes(
        path, ats::test::readFileBytes(ats::test::fixturePath("gui/edit_source.def")));
    Start(QString::fromStdString(path.string()));
    ASSERT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 2);
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->item(0)->text(), q("Москва"));
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral(",7"));
    // Selecting another row ends the edit of the first one, so ",7" must go to the direction that
    // was selected while typing and not to the one clicked.
    ClickRow(Control<QListWidget>(in(), "lbNamesIn"), 1);
    pc()->setCurrentIndex(1);
    ClickRow(Control<QListWidget>(out(), "lbNamesOut"), 1);
    ClickRow(Control<QListWidget>(out(), "lbMasksOut"), 1);
    Type(Control<QLineEdit>(out(), "edMaskOutAONPref"), QStringLiteral("5"));
    // The check mark has no CP1251 code and is refused, while the letter before it stays. The
    // field is left in edit, so the save shortcut has to store it first.
    Type(Control<QLineEdit>(out(), "edNodesOut"), q("ж✓"));
    prompts.answer(Ok);
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(prompts.unscripted, 0);
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(ats::test::readFileBytes(path),
              ats::test::readFileBytes(ats::test::fixturePath("gui/edit_expected.def")));
}

// Opening, walking through the fields and saving must give back the same bytes, which shows that
// storing a field without a change does not reformat it.
TEST_F(FileCommandsTest, SaveUneditedIsIdentical) {
    const auto path = dir->path() / "edit.def";
    const std::string source =
        ats::test::readFileBytes(ats::test::fixturePath("gui/edit_source.def"));
    ats::test::writeFileBytes(path, source);
    Start(QString::fromStdString(path.string()));
    pc()->setCurrentIndex(1);
    ClickRow(Control<QListWidget>(out(), "lbNamesOut"), 1);
    Focus(Control<QLineEdit>(out(), "edNameOut"));
    Focus(Control<QLineEdit>(out(), "edNodesOut"));
    Focus(Control<QListWidget>(out(),
                               "lbMasksOut"));  // walking through the fields stores them unchanged
    // The open file's own path is chosen, and no answer for a replace question is scripted: saving
    // a file onto itself asks nothing. Compare the different target in
    // SaveAsReplacesFileKeepingForeignSections.
    prompts.answerDialog(QString::fromStdString(path.string()));
    prompts.answer(Ok);
    Action("miSaveAs")->trigger();
    EXPECT_EQ(prompts.unscripted, 0);
    EXPECT_EQ(ats::test::readFileBytes(path), source);
}

// One input of the full stop rule with its expected result. The name becomes the test's suffix, so
// it must be unique and made of letters and digits only.
struct ReportCase {
    const char* name;
    const char* message;
    const char* shown;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReportCase. Without it the parameter would be printed as raw bytes, which here are just pointer
// values.
void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

// Checks a plain text function, so it does not derive from the window fixture and builds no
// window.
class ErrorReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ErrorReportTest, FullStopRule) {
    EXPECT_EQ(ErrorReportText(q(GetParam().message)), q(GetParam().shown));
}

// A full stop is added after a letter, a digit or a slash, as in "code 5" giving "code 5.". Text
// that ends in a full stop, an exclamation mark or a comma is left alone, and empty text stays
// empty instead of becoming a lone full stop.
INSTANTIATE_TEST_SUITE_P(Cases, ErrorReportTest,
                         ::testing::Values(ReportCase{"Letter", "Ошибка", "Ошибка."},
                                           ReportCase{"FullStop", "Done.", "Done."},
                                           ReportCase{"Exclamation", "Файл!", "Файл!"},
                                           ReportCase{"Digit", "code 5", "code 5."},
                                           ReportCase{"Comma", "a,", "a,"},
                                           ReportCase{"Slash", "a/", "a/."},
                                           ReportCase{"Empty", "", ""}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace ats::gui::test

namespace ats::gui::test {
namespace {

// Every command that asks whether to save stores the field being edited
// first: "Да" saves it, "Нет" drops it with the rest, "Отмена" keeps it in the
// window, stored and marked modified.
struct AskCase {
    // Joined to the command to form the test name, for example "Open" and "Cancel" give
    // OpenCancel.
    const char* name;
    PromptButton answer;
};

// Takes the parameter through WithParamInterface because WindowTest already brings the GoogleTest
// base class. TestWithParam would add a second one and make the fixture ambiguous.
class AskAfterCommitTest : public WindowTest,
                           public ::testing::WithParamInterface<std::tuple<const char*, AskCase>> {
};

TEST_P(AskAfterCommitTest, ThePendingEditIsStoredBeforeTheQuestion) {
    // Copied into a std::string so that the comparisons below look at the characters. Comparing
    // the const char* with a literal would compare addresses.
    const std::string command = std::get<0>(GetParam());
    const AskCase c = std::get<1>(GetParam());
    const auto path = OpenText(MakeConfigText(2, 2, 2));
    const auto other = dir->path() / "other.def";
    ats::test::writeFileBytes(other, MakeConfigText(1, 1, 1));
    pc()->setCurrentIndex(1);
    Type(Control<QLineEdit>(out(), "edNodesOut"), QStringLiteral("5"));  // "15", the field not left

    // Only Open shows a file dialog, and it comes before the save question, so its answer is
    // scripted first. New and Close go straight to the question.
    if (command == "Open") prompts.answerDialog(QString::fromStdString(other.string()));
    prompts.answer(c.answer);
    if (c.answer == Yes) prompts.answer(Ok);  // "saved"
    if (command == "Open") Action("miOpen")->trigger();
    if (command == "New") Action("miCreateNew")->trigger();
    if (command == "Close") w->close();
    EXPECT_EQ(prompts.unscripted, 0);

    const std::string saved = ats::test::readFileBytes(path);
    // One check covers the three answers: "Nodes=15" must be in the first file exactly when the
    // answer was Yes. The file read is the one opened at the start, even when Open has moved the
    // window on to other.def.
    EXPECT_EQ(saved.find("Nodes=15\r\n") != std::string::npos, c.answer == Yes) << saved;
    if (c.answer == Cancel) {
        EXPECT_TRUE(w->Modified());
        EXPECT_EQ(w->outgoingTable()[1].Nodes, "15");
        EXPECT_EQ(w->currentFile().CurrentName, path.string());
    }
}

// Three commands times three answers make nine tests, so a command that skips the commit fails
// under its own name.
INSTANTIATE_TEST_SUITE_P(
    Paths, AskAfterCommitTest,
    ::testing::Combine(::testing::Values("Open", "New", "Close"),
                       ::testing::Values(AskCase{"Yes", Yes}, AskCase{"No", No},
                                         AskCase{"Cancel", Cancel})),
    [](const auto& p) { return std::string(std::get<0>(p.param)) + std::get<1>(p.param).name; });

}  // namespace
}  // namespace ats::gui::test

namespace ats::gui::test {
namespace {

// A file that is not a configuration (binary, or text without any section)
// opens only when the user says so, and is not replaced by the first save
// without being asked again.
TEST_F(FileCommandsTest, AFileThatIsNotAConfigurationIsAskedAboutTwice) {
    std::string binary;
    // Since 7919 is 239 modulo 256 and odd, the bytes run 0, 239, 222 and so on through all 256
    // values before repeating. The 3000 bytes hold more than eleven such rounds, zero bytes
    // included.
    for (int i = 0; i < 3000; ++i) binary.push_back(static_cast<char>((i * 7919) % 256));
    const auto bin = dir->path() / "photo.def";
    ats::test::writeFileBytes(bin, binary);
    const auto before = OpenText(MakeConfigText(2, 1, 1));

    prompts.answerDialog(QString::fromStdString(bin.string()));
    // Declining leaves the earlier file open with its 2 rows, so the question must come before the
    // old configuration is given up.
    prompts.answer(No);
    Action("miOpen")->trigger();
    EXPECT_TRUE(prompts.asked.back().message.text.contains(q("не похож на файл конфигурации")));
    EXPECT_EQ(w->currentFile().CurrentName, before.string());
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 2);

    prompts.answerDialog(QString::fromStdString(bin.string()));
    prompts.answer(Yes);
    Action("miOpen")->trigger();
    EXPECT_EQ(w->currentFile().CurrentName, bin.string());
    // Accepted binary content yields no directions, yet its name becomes current. The next save
    // could therefore overwrite it, which is why the steps below expect another question.
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 0);

    prompts.answerDialog(QString::fromStdString(bin.string()));
    // Here the current file is chosen as its own target and the question still comes, unlike for a
    // file opened as a configuration.
    prompts.answer(No);  // not replaced
    Action("miSaveAs")->trigger();
    // Compared as a plain condition so that a failure does not print thousands of binary bytes.
    EXPECT_TRUE(ats::test::readFileBytes(bin) == binary);
    prompts.answerDialog(QString::fromStdString(bin.string()));
    prompts.answer(Yes);
    prompts.answer(Ok);  // saved
    Action("miSaveAs")->trigger();
    EXPECT_NE(ats::test::readFileBytes(bin).find("[Common]"), std::string::npos);
    EXPECT_EQ(prompts.unscripted, 0);

    // An empty file and any INI text are configurations: nothing is asked.
    const auto empty = dir->path() / "empty.def";
    ats::test::writeFileBytes(empty, "");
    // The record already holds the prompts of the steps above, so the check is made on the growth:
    // one more entry is the dialog itself.
    const std::size_t asked = prompts.asked.size();
    prompts.answerDialog(QString::fromStdString(empty.string()));
    Action("miOpen")->trigger();
    EXPECT_EQ(prompts.asked.size(), asked + 1);  // the open dialog only
    EXPECT_EQ(w->currentFile().CurrentName, empty.string());
}

}  // namespace
}  // namespace ats::gui::test

namespace ats::gui::test {
namespace {

// An in-place save (the file has a second link) killed half-way left a file
// part new, part old, and the whole old text as its backup.
class InterruptedSaveTest : public WindowTest {
protected:
    // Builds the state an interrupted save leaves behind: the file gets the first half of the old
    // text plus a section cut off in the middle of a key, and the first backup place gets the
    // whole text. The closing check proves that the program recognises this state, so a test
    // cannot pass merely because no backup was found. Give the file its second link before calling
    // this.
    void LeaveBrokenSave(const std::filesystem::path& file, const std::string& whole) {
        ats::test::writeFileBytes(file, whole.substr(0, whole.size() / 2) + "[Incoming_1]\r\nNam");
        const std::filesystem::path backup = SaveBackupPlaces(file).at(0);
        ats::test::writeFileBytes(backup, whole);
        ASSERT_EQ(LeftoverSaveBackup(file), (SaveBackup{backup, true}));
    }
};

TEST_F(InterruptedSaveTest, OpenOffersTheWholeCopyBack) {
    Start();
    // The window is started empty and the broken state is made before the open, so the question
    // has to come from opening the file and not from a change noticed afterwards.
    const auto file = dir->path() / "station.def";
    const std::string whole = MakeConfigText(3, 1, 3);
    ats::test::writeFileBytes(file, whole);
    ASSERT_EQ(::link(file.c_str(), (dir->path() / "link.def").c_str()), 0);
    // A failed ASSERT inside the helper only returns from the helper. This wrapper carries the
    // failure over and stops the test as well.
    ASSERT_NO_FATAL_FAILURE(LeaveBrokenSave(file, whole));
    prompts.answerDialog(QString::fromStdString(file.string()));
    prompts.answer(Yes);  // restore
    Action("miOpen")->trigger();
    // MessagesAsked leaves file dialogs out, unlike the size of the record: the dialog and the
    // restore question give 1 here.
    ASSERT_EQ(MessagesAsked(), 1);
    EXPECT_TRUE(prompts.asked.back().message.text.contains(q("было прервано")));
    EXPECT_EQ(ats::test::readFileBytes(file), whole);
    // The second link must show the restored text too, so the restore has to write into the
    // existing file. Replacing it by a renamed copy would leave link.def with the broken text.
    EXPECT_EQ(ats::test::readFileBytes(dir->path() / "link.def"), whole) << "links kept";
    EXPECT_FALSE(LeftoverSaveBackup(file));
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 3);
}

// Saves twice over the same broken file. Refusing the restore stops the save and leaves both texts
// and the pending edit, so the second attempt meets the same questions and can still be answered
// the other way.
TEST_F(InterruptedSaveTest, SaveRestoresFirstOrStopsAndKeepsBoth) {
    const std::string whole = MakeConfigText(2, 1, 2);
    const auto file = OpenText(whole, "station.def");
    ASSERT_EQ(::link(file.c_str(), (dir->path() / "link.def").c_str()), 0);
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("7"));
    // "Нет": nothing is written, both stay, the error is reported.
    ASSERT_NO_FATAL_FAILURE(LeaveBrokenSave(file, whole));
    // Remembered so that the refusal can be checked against the exact damaged bytes: the file must
    // be neither repaired nor written.
    const std::string broken = ats::test::readFileBytes(file);
    prompts.answer(Yes);  // the file changed on disk since it was opened: overwrite
    prompts.answer(No);   // do not restore
    prompts.answer(Ok);   // the error
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(MessagesAsked(), 3);
    EXPECT_TRUE(prompts.asked[1].message.text.contains(q("было прервано")));
    EXPECT_EQ(prompts.asked[2].message.icon, PromptIcon::Error);
    EXPECT_EQ(ats::test::readFileBytes(file), broken);
    EXPECT_TRUE(LeftoverSaveBackup(file));
    EXPECT_TRUE(w->Modified());
    // "Да": the file is whole again, then saved with the change.
    prompts.answer(Yes);  // overwrite
    prompts.answer(Yes);  // restore
    prompts.answer(Ok);   // saved
    // The edit is still pending from the refused save, so the shortcut alone starts the second
    // attempt. The restored text has Nodes "1", and the saved one has "17".
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(w->Modified());
    EXPECT_FALSE(LeftoverSaveBackup(file));
    EXPECT_NE(ats::test::readFileBytes(file).find("Nodes=17\r\n"), std::string::npos);
    EXPECT_EQ(prompts.unscripted, 0);
}

// Another user's file at the backup's name is not a backup: nothing is
// asked about it, it stays as it is, and the save keeps its own backup in the
// private folder.
TEST_F(InterruptedSaveTest, AFileAnotherUserPutAtTheBackupsNameIsNeverRestored) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
    const ats::test::TempDir state;
    SetPrivateBackupFolder(state.path() / "SaveBackups");
    // The backup folder is set for the whole process, so the destructor resets it even when an
    // ASSERT leaves the test early. Being declared after the temporary directory, it is destroyed
    // first, and the setting never points at a removed folder.
    const struct Unset {
        ~Unset() { SetPrivateBackupFolder({}); }
    } unset;
    const std::string whole = MakeConfigText(2, 1, 2);
    const auto file = OpenText(whole, "station.def");
    ASSERT_EQ(::link(file.c_str(), (dir->path() / "link.def").c_str()), 0);
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("7"));
    const std::filesystem::path planted = SaveBackupPlaces(file).at(0);
    ats::test::writeFileBytes(planted, "[Incoming_1]\r\nName=planted\r\n");
    // Ownership is changed after the content is written. The owner is what sets this file apart
    // from a real backup at the same place, so a failed chown must stop the test.
    ASSERT_EQ(::chown(planted.c_str(), 12345, 12345), 0);
    prompts.answer(Ok);  // saved
    UserKey(Qt::Key_S, Qt::ControlModifier);
    // The success report is the only message, which shows that the planted file caused no restore
    // question.
    ASSERT_EQ(MessagesAsked(), 1);
    EXPECT_TRUE(prompts.asked[0].message.text.contains(q("сохранён успешно")))
        << prompts.asked[0].message.text.toStdString();
    EXPECT_NE(ats::test::readFileBytes(file).find("Nodes=17\r\n"), std::string::npos);
    EXPECT_EQ(ats::test::readFileBytes(dir->path() / "link.def"), ats::test::readFileBytes(file));
    EXPECT_EQ(ats::test::readFileBytes(planted), "[Incoming_1]\r\nName=planted\r\n");
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(prompts.unscripted, 0);
}

// A backup of the earlier name form is tied to the file by its inode alone,
// which a file made after a deleted one may have inherited: the question
// shows the start of both texts, and "Нет" is its default.
TEST_F(InterruptedSaveTest, ABackupFoundByInodeAloneShowsBothTextsFirst) {
    const std::string whole = MakeConfigText(2, 1, 2);
    const auto file = OpenText(whole, "station.def");
    ASSERT_EQ(::link(file.c_str(), (dir->path() / "link.def").c_str()), 0);
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("7"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The name is built from the device and inode numbers of the open file, so the stat call has
    // to come after the file was created.
    const std::filesystem::path earlier =
        dir->path() /
        (".atspellar-save-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".bak");
    const std::string copy = "[Incoming_1]\r\nName=\xCA\xEE\xEF\xE8\xFF\r\n";  // "Копия"
    ats::test::writeFileBytes(earlier, copy);
    // The second member is false for a backup matched by inode alone, and true in LeaveBrokenSave,
    // where the file lies at the current backup place. The question below differs accordingly.
    ASSERT_EQ(LeftoverSaveBackup(file), (SaveBackup{earlier, false}));

    prompts.answer(No);  // do not restore
    prompts.answer(Ok);  // the error
    UserKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(MessagesAsked(), 2);
    const MessageRequest& asked = prompts.asked[0].message;
    EXPECT_TRUE(asked.text.contains(q("только по номеру файла"))) << asked.text.toStdString();
    // The excerpts of both texts are shown with plain line feeds although the files use CR LF, and
    // the copy's CP1251 bytes appear as readable letters. The headings keep their own CR LF.
    EXPECT_TRUE(asked.text.contains(q("Начало файла:\r\n[Common]\nIncoming=2")))
        << asked.text.toStdString();
    EXPECT_TRUE(asked.text.contains(q("Начало копии:\r\n[Incoming_1]\nName=Копия")))
        << asked.text.toStdString();
    EXPECT_EQ(asked.defaultButton, No);
    EXPECT_EQ(prompts.asked[1].message.icon, PromptIcon::Error);
    EXPECT_TRUE(prompts.asked[1].message.text.contains(q("только по номеру файла")));
    // Refusing changes nothing on disk: the file, which was whole all along, and the copy keep
    // their bytes, and the edit stays pending for the second attempt.
    EXPECT_EQ(ats::test::readFileBytes(file), whole);
    EXPECT_EQ(ats::test::readFileBytes(earlier), copy);
    EXPECT_TRUE(w->Modified());

    // "Да" puts the copy back, and the save then writes the change over it.
    prompts.answer(Yes);  // restore
    prompts.answer(Ok);   // saved
    UserKey(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(LeftoverSaveBackup(file));
    // Checked apart from LeftoverSaveBackup, since a backup that is merely no longer recognised
    // would satisfy that check while still lying in the folder.
    EXPECT_FALSE(std::filesystem::exists(earlier));
    EXPECT_NE(ats::test::readFileBytes(file).find("Nodes=17\r\n"), std::string::npos);
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test

namespace ats::gui::test {
namespace {

using SaveAsTest = WindowTest;

// Adds a section the program has no fields for, so its survival depends on the save carrying
// foreign text along.
const std::string kWithBilling = MakeConfigText(2, 1, 2) + "[Billing]\r\nRate=5\r\n";

// A new file has nothing of its own to keep, so the open file's foreign section goes with the copy
// and only the success message appears. The name with Cyrillic letters and a space takes the path
// through the same steps.
TEST_F(SaveAsTest, ACopyUnderANewNameKeepsWhatTheWriterDoesNotWrite) {
    OpenText(kWithBilling, "station.def");
    const auto copy = dir->path() / "Станция Север.def";
    prompts.answerDialog(QString::fromStdString(copy.string()));
    prompts.answer(Ok);
    Action("miSaveAs")->trigger();
    ASSERT_EQ(MessagesAsked(), 1) << "the copy asks nothing";
    EXPECT_NE(ats::test::readFileBytes(copy).find("[Billing]\r\nRate=5\r\n"), std::string::npos);
    EXPECT_EQ(prompts.unscripted, 0);
}

// An existing target keeps its own foreign sections, so [Billing] of the open file would not be
// carried over. A second question names that section after the replace question, and Cancel there
// leaves the target byte for byte as it was.
TEST_F(SaveAsTest, SavingOverAnotherFileSaysWhatOfTheOpenOneStaysBehind) {
    OpenText(kWithBilling, "station.def");
    const auto other = dir->path() / "other.def";
    ats::test::writeFileBytes(other, MakeConfigText(1, 1, 1));
    prompts.answerDialog(QString::fromStdString(other.string()));
    prompts.answer(Yes);  // replace the other file: then what stays behind is asked
    prompts.answer(Cancel);
    Action("miSaveAs")->trigger();
    ASSERT_EQ(MessagesAsked(), 2);
    EXPECT_TRUE(prompts.asked.back().message.text.contains(QStringLiteral("Billing")))
        << prompts.asked.back().message.text.toStdString();
    EXPECT_EQ(ats::test::readFileBytes(other), MakeConfigText(1, 1, 1));
    EXPECT_EQ(prompts.unscripted, 0);
}

TEST_F(SaveAsTest, AFileDeletedSinceOpeningIsCalledGone) {
    const auto path = OpenText(MakeConfigText(2, 1, 2), "station.def");
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("7"));
    std::filesystem::remove(path);
    // Compare does not settle the question: after the notice that the file is gone, a further Yes
    // is needed before anything is saved. Together with the success report that makes 4 messages.
    prompts.answer(Compare);
    prompts.answer(Ok);  // nothing to compare with
    prompts.answer(Yes);
    prompts.answer(Ok);  // saved
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(MessagesAsked(), 4);
    EXPECT_EQ(prompts.asked[0].message.text,
              q("Файл «%1» удалён с диска после открытия. Сохранить?")
                  .arg(QString::fromStdString(path.string())));
    EXPECT_TRUE(prompts.asked[1].message.text.contains(q("больше нет")));
    // The save creates the file again under its old path, so a deletion on disk does not cost the
    // user the open configuration.
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test
