/*
 * Runs the application window against settings files written byte by byte and checks what it takes
 * from them and what it writes back. A test puts the file in place first and then starts the
 * window, since the recent-files submenu, the database panel and the startup file are filled on
 * start; it then acts through menus, saves or a close and compares the file's exact text. Starting
 * the window a second time within a test stands for a restart on the file left behind. Answers to
 * prompts are scripted before the action that asks. The parameterised suites vary the recent-files
 * list, the database history and the choice of the file opened at start.
 */
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include "app_window_fixture.h"
#include "dbgui/db_panel.h"
#include "gui/glyphs.h"
#include "gui/tag_groups.h"

namespace ats::gui::test {
namespace {

using SettingsFileTest = AppWindowTest;

// QIcon has no comparison of its own, so both icons are drawn at 16 by 16 and their pixels
// compared.
bool SameImage(const QIcon& a, const QIcon& b) {
    return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

// Collects only the drop-down entries in their order; text typed into the edit line is not among
// them and is checked apart through currentText().
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

TEST_F(SettingsFileTest, NoSettingsFileStartsEmptyAndFirstSaveCreatesIt) {
    StartApp();
    EXPECT_EQ(w->SettingsFileName(), cp(SettingsPath().string().c_str()));
    EXPECT_EQ(panel().cbDBConnectString->currentText(), QString());
    EXPECT_EQ(panel().cbDBConnectString->count(), 0);
    EXPECT_EQ(panel().edDBUser->text(), QString());
    EXPECT_FALSE(RecentMenuVisible());
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));

    const std::string saved = cp((dir->path() / "new.def").string().c_str());
    SaveAs(saved);
    // The whole file is compared: a save writes the section followed by one blank line, even where
    // the file did not exist before.
    EXPECT_EQ(ReadSettings(), "[RecentFiles]\r\nFile0=" + saved + "\r\n\r\n");
    EXPECT_TRUE(RecentMenuVisible());
    EXPECT_EQ(RecentEntries(), std::vector<std::string>{saved});
    EXPECT_EQ(prompts.unscripted, 0);
}

TEST_F(SettingsFileTest, RecentSubmenuShape) {
    const std::string a = MakeConfigFile("a.def");
    const std::string b = MakeConfigFile("b.def");
    WriteSettings("[RecentFiles]\r\nFile0=" + a + "\r\nFile1=" + b + "\r\n");
    StartApp();

    // Between the two separators of "Файл", image 20.
    const QList<QAction*> file = Menu("miFile")->actions();
    // indexOf gives -1 for an action that is not in the menu. The two asserts stop the test then,
    // and also keep at - 1 and at + 1 inside the list for the separator checks.
    const auto at = file.indexOf(Menu("miMRU")->menuAction());
    ASSERT_GT(at, 0);
    ASSERT_LT(at + 1, file.size());
    EXPECT_TRUE(file[at - 1]->isSeparator());
    EXPECT_TRUE(file[at + 1]->isSeparator());
    EXPECT_EQ(Menu("miMRU")->title(), q("&Последние файлы"));
    EXPECT_TRUE(SameImage(Menu("miMRU")->icon(), PageImage(20)));

    // Newest first, then a separator and the clear entry; no numbering.
    const QList<QAction*> entries = Menu("miMRU")->actions();
    // Two files, the separator and the clear entry make 4. It is an assert because the checks
    // below index up to entries[3].
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0]->text(), ToQt(b));
    EXPECT_EQ(entries[1]->text(), ToQt(a));
    EXPECT_TRUE(SameImage(entries[0]->icon(), PageImage(19)));
    EXPECT_TRUE(entries[2]->isSeparator());
    EXPECT_EQ(entries[3]->text(), q("Очистить список"));
    EXPECT_EQ(Tag(entries[3]), 666);
    EXPECT_TRUE(SameImage(entries[3]->icon(), PageImage(21)));
    EXPECT_TRUE(entries[0]->shortcut().isEmpty());
}

// One hand-written list with two expectations: what the submenu shows at start and what the file
// holds after one save. In GapInNumbers, File0, File1 and File3 name f0, f1 and f3: the submenu
// shows f1, f0, and the save writes f0, f1, f3, n.def as File0 to File3.
struct RecentCase {
    const char* name;
    const char* section;           // the RecentFiles lines; %0.. name files f0.def..
    std::vector<int> shown;        // file numbers in the submenu, top first
    std::vector<int> afterSaving;  // the values File0.. after saving n.def (-1: n.def)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const RecentCase& c, std::ostream* os) {
    *os << c.name;
}

class RecentListTest : public AppWindowTest, public ::testing::WithParamInterface<RecentCase> {};

// Expands the section, starts the window, compares the submenu, then saves n.def once and compares
// the renumbered file.
TEST_P(RecentListTest, ReadsAndRenumbers) {
    const auto& c = GetParam();
    // Gives only the path, no file is created: the submenu lists names without asking whether the
    // files exist.
    auto file = [this](int n) {
        return cp((dir->path() / ("f" + std::to_string(n) + ".def")).string().c_str());
    };
    std::string section = "[RecentFiles]\r\n";
    // "%" takes exactly one digit after it, which ++p consumes, so "File0=%0" becomes "File0=" and
    // the path of f0.def. File numbers in a case are therefore limited to 0 to 9.
    for (const char* p = c.section; *p != 0; ++p) {
        if (*p == '%')
            section += file(*++p - '0');
        else
            section += *p;
    }
    WriteSettings(section);
    StartApp();
    std::vector<std::string> shown;
    for (int n : c.shown) shown.push_back(file(n));
    EXPECT_EQ(RecentEntries(), shown);

    const std::string saved = cp((dir->path() / "n.def").string().c_str());
    SaveAs(saved);
    std::string expected = "[RecentFiles]\r\n";
    // The position in the vector becomes the new key number, and the markers are tested before
    // file(n) is called. EmptyValue with {0, 99, 2, -1} gives File0 as f0, an empty File1, File2
    // as f2 and File3 as n.def. In ForeignKey the value of Old stands second in the section, so it
    // becomes File1 and f1 moves to File2.
    for (std::size_t i = 0; i < c.afterSaving.size(); ++i) {
        const int n = c.afterSaving[i];
        expected += "File" + std::to_string(i) + "=" +
                    (n < 0     ? saved
                     : n == 99 ? ""
                               : file(n)) +
                    "\r\n";
    }
    EXPECT_EQ(ReadSettings(), expected + "\r\n");
    EXPECT_EQ(RecentEntries().front(), saved);
}

// The name of a case becomes part of the test's name, so it must be unique within the suite and
// made of letters and digits, without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecentListTest,
    ::testing::Values(
        // Reading stops at the missing File2; the next save renumbers every
        // value, so that of File3 is listed again.
        RecentCase{"GapInNumbers", "File0=%0\r\nFile1=%1\r\nFile3=%3\r\n", {1, 0}, {0, 1, 3, -1}},
        // An empty value gives no entry but stays in the file (99: empty).
        RecentCase{"EmptyValue", "File0=%0\r\nFile1=\r\nFile2=%2\r\n", {2, 0}, {0, 99, 2, -1}},
        // Whatever the keys are called, every value of the section counts.
        RecentCase{"ForeignKey", "File0=%0\r\nOld=%5\r\nFile1=%1\r\n", {1, 0}, {0, 5, 1, -1}}),
    [](const auto& p) { return std::string(p.param.name); });

// Names are matched without regard to case, Cyrillic letters included. The third save takes the
// lower-case entry out and adds the upper-case spelling as the newest, so it tops the submenu and
// has the highest number in the file.
TEST_F(SettingsFileTest, SavingInOtherLetterCaseListsTheFileOnce) {
    const std::string lower = (dir->path() / "конфиг.def").string();
    const std::string upper = (dir->path() / "КОНФИГ.DEF").string();
    const std::string other = (dir->path() / "other.def").string();
    StartApp();
    SaveAs(lower);
    SaveAs(other);
    SaveAs(upper);
    EXPECT_EQ(RecentEntries(), (std::vector<std::string>{upper, other}));
    // The submenu is compared with the path as it was passed in, the file with the path put
    // through cp(), because the settings file is in CP1251.
    EXPECT_EQ(ReadSettings(),
              "[RecentFiles]\r\nFile0=" + other + "\r\nFile1=" + cp(upper.c_str()) + "\r\n\r\n");
}

TEST_F(SettingsFileTest, TwentyEntriesAtMostThroughSaves) {
    StartApp();
    std::vector<std::string> saved;
    // Two saves more than the list holds, so s0 and s1 have to drop out and s2 to s21 remain.
    for (int n = 0; n < 22; ++n) {
        saved.push_back(cp((dir->path() / ("s" + std::to_string(n) + ".def")).string().c_str()));
        SaveAs(saved.back());
    }
    // Reverse iterators turn the order of saving into that of the submenu: s21 first, s2 last.
    const std::vector<std::string> newestFirst(saved.rbegin(), saved.rbegin() + 20);
    EXPECT_EQ(RecentEntries(), newestFirst);
    const std::string text = ReadSettings();
    // The file runs the other way from the submenu: the newest has the highest number, so s21 is
    // File19 and no File20 may appear.
    EXPECT_NE(text.find("File19=" + saved[21] + "\r\n"), std::string::npos);
    EXPECT_EQ(text.find("File20="), std::string::npos);
    EXPECT_EQ(text.find(saved[1] + "\r\n"), std::string::npos);
    EXPECT_EQ(prompts.unscripted, 0);
}

// Reading does not shorten a list that is over the limit, and a save drops a single entry for the
// one it adds. From h0 to h22 the save of n.def removes h0, so there are 23 again with h1 as the
// oldest.
TEST_F(SettingsFileTest, HandEditedLongListLosesOneEntryPerSave) {
    std::string section = "[RecentFiles]\r\n";
    for (int n = 0; n < 23; ++n)
        section += "File" + std::to_string(n) + "=h" + std::to_string(n) + "\r\n";
    WriteSettings(section);
    StartApp();
    EXPECT_EQ(RecentEntries().size(), 23u);
    const std::string saved = cp((dir->path() / "n.def").string().c_str());
    SaveAs(saved);
    const std::vector<std::string> entries = RecentEntries();
    ASSERT_EQ(entries.size(), 23u);
    EXPECT_EQ(entries.front(), saved);
    EXPECT_EQ(entries.back(), "h1");
}

TEST_F(SettingsFileTest, ClearingHidesTheListForGood) {
    const std::string a = MakeConfigFile("a.def");
    // The foreign section is there to show that clearing removes the whole RecentFiles section and
    // leaves the rest of the file.
    WriteSettings("[Initialization]\r\nX=1\r\n[RecentFiles]\r\nFile0=" + a + "\r\n");
    StartApp();
    ASSERT_TRUE(RecentMenuVisible());
    ClearEntry()->trigger();
    EXPECT_FALSE(RecentMenuVisible());
    EXPECT_TRUE(Menu("miMRU")->actions().isEmpty());
    EXPECT_EQ(ReadSettings(), "[Initialization]\r\nX=1\r\n\r\n");
    EXPECT_EQ(MessagesAsked(), 0);
    // A restart shows that the list was cleared in the file as well, not just in the open window.
    StartApp();
    EXPECT_FALSE(RecentMenuVisible());
}

TEST_F(SettingsFileTest, MissingRecentFileIsReportedAndStays) {
    const std::string gone = cp((dir->path() / "gone.def").string().c_str());
    const std::string settings = "[RecentFiles]\r\nFile0=" + gone + "\r\n";
    WriteSettings(settings);
    // Both buttons lead to the same end: the entry stays, the settings file is unchanged and no
    // file is opened. Each answer gets a fresh window.
    for (PromptButton answer : {Ok, Cancel}) {
        StartApp();
        // Drops what the start may have asked, so that the count below covers the click alone.
        prompts.asked.clear();
        prompts.answer(answer);
        RecentEntry(gone)->trigger();
        ASSERT_EQ(prompts.asked.size(), 1u);
        const MessageRequest& m = prompts.asked[0].message;
        EXPECT_EQ(m.caption, q("Открытие файла"));
        EXPECT_EQ(m.text, q("Файл ") + ToQt(gone) + q(" не существует!"));
        EXPECT_EQ(m.icon, PromptIcon::Error);
        EXPECT_EQ(m.buttons, unsigned{Ok | Cancel});
        EXPECT_EQ(RecentEntries(), std::vector<std::string>{gone});
        EXPECT_EQ(ReadSettings(), settings);
        EXPECT_TRUE(w->currentFile().CurrentName.empty());
    }
}

// Unsaved changes are not dropped without a word: the entry asks first, as New does.
TEST_F(SettingsFileTest, RecentEntryAsksOverUnsavedChangesAndKeepsTheList) {
    const std::string shown = MakeConfigFile("shown.def", 1);
    // "&" would be a mnemonic marker in a menu caption: it is shown as typed.
    const std::string other = MakeConfigFile("R&D.def", 3);
    // The file to be opened is File0, the oldest entry. If opening moved it to the newest place,
    // the comparison of the settings at the end would fail.
    const std::string settings = "[RecentFiles]\r\nFile0=" + other + "\r\nFile1=" + shown + "\r\n";
    WriteSettings(settings);
    StartApp(ToQt(shown));
    // Sets the flag without editing anything, which is enough for the question to be asked.
    w->SetModified(true);
    prompts.asked.clear();

    QAction* entry = RecentEntry(other);
    ASSERT_NE(entry, nullptr);
    // Qt takes a single "&" in a caption as the mark of a shortcut letter, so it must be doubled
    // to be shown: "R&D.def" becomes "R&&D.def".
    EXPECT_EQ(entry->text(), ToQt(other).replace(QStringLiteral("&"), QStringLiteral("&&")));
    // Cancel leaves both the open file and the unsaved state as they were. The same action is
    // triggered again below, so it must outlive a cancelled opening.
    prompts.answer(Cancel);
    entry->trigger();
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].message.text,
              QString::fromUtf8("Были произведены изменения! Сохранить?"));
    EXPECT_EQ(w->currentFile().CurrentName, shown);
    EXPECT_TRUE(w->Modified());

    // No gives up the changes and goes on: the other file is opened, its three names are listed
    // and the window is no longer modified.
    prompts.answer(No);
    entry->trigger();
    EXPECT_EQ(w->currentFile().CurrentName, other);
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 3);
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(ReadSettings(), settings);

    prompts.asked.clear();
    RecentEntry(shown)->trigger();  // nothing unsaved: no question
    EXPECT_EQ(prompts.asked.size(), 0u);
    EXPECT_EQ(w->currentFile().CurrentName, shown);
}

// The DBHistory section as UTF-8 text and what the panel should show of it. DB0 is the text of the
// edit line, the values from DB1 on are the drop-down list, so a DB0 value is in the list only if
// a later key repeats it, as in Full.
struct HistoryCase {
    const char* name;
    const char* section;
    const char* text;
    std::vector<const char*> list;
    const char* user;
};

void PrintTo(const HistoryCase& c, std::ostream* os) {
    *os << c.name;
}

class DbHistoryLoadTest : public AppWindowTest,
                          public ::testing::WithParamInterface<HistoryCase> {};

TEST_P(DbHistoryLoadTest, FillsThePanel) {
    const auto& c = GetParam();
    // The case texts are UTF-8 in the source; cp() puts them into the encoding of the settings
    // file, which matters for the Cyrillic user name.
    WriteSettings(cp(c.section));
    StartApp();
    QStringList list;
    for (const char* item : c.list) list << q(item);
    EXPECT_EQ(Items(panel().cbDBConnectString), list);
    EXPECT_EQ(panel().cbDBConnectString->currentText(), q(c.text));
    EXPECT_EQ(panel().edDBUser->text(), q(c.user));
    // No case expects a password: the field is empty after a start even when the user name is
    // filled in.
    EXPECT_EQ(panel().edDBPass->text(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DbHistoryLoadTest,
    ::testing::Values(
        HistoryCase{"Full",
                    "[DBHistory]\r\nDBUser=ВАСЯ\r\nDB0=srv:/db/ats.fdb\r\nDB1=srv:/db/ats.fdb\r\n"
                    "DB2=other:/x.fdb\r\n",
                    "srv:/db/ats.fdb",
                    {"srv:/db/ats.fdb", "other:/x.fdb"},
                    "ВАСЯ"},
        // An empty DB0 leaves the box empty even though the list has entries.
        HistoryCase{"NoUserNoText",
                    "[DBHistory]\r\nDB1=a.fdb\r\nDB2=b.fdb\r\n",
                    "",
                    {"a.fdb", "b.fdb"},
                    ""},
        // An empty value is skipped; reading stops at the first missing number.
        HistoryCase{"EmptyAndMissingNumbers",
                    "[DBHistory]\r\nDB0=typed\r\nDB1=\r\nDB2=b.fdb\r\nDB4=d.fdb\r\n",
                    "typed",
                    {"b.fdb"},
                    ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SettingsFileTest, CloseSavesHistoryWithoutThePassword) {
    // DB9 is a leftover that must vanish: closing writes the section anew from the panel instead
    // of merging into the old keys.
    WriteSettings("; kept by hand\r\n[DBHistory]\r\nDB9=old\r\n\r\n[Other]\r\nK=V\r\n");
    StartApp();
    auto* box = panel().cbDBConnectString;
    box->addItem(q("новая.fdb"));
    box->addItem(q("b.fdb"));
    // The typed text is not added to the list, so it is saved as DB0 while the list entries follow
    // from DB1 in their order.
    box->setEditText(q("typed.fdb"));
    panel().edDBUser->setText(q("SYSDBA"));
    panel().edDBPass->setText(q("secret"));
    EXPECT_TRUE(w->close());
    // The section moves behind the others; the comment is not kept. The
    // window's places follow in a section of their own.
    const std::string saved = ReadSettings();
    const std::string history =
        cp("[Other]\r\nK=V\r\n\r\n[DBHistory]\r\nDBUser=SYSDBA\r\n"
           "DB0=typed.fdb\r\nDB1=новая.fdb\r\nDB2=b.fdb\r\n\r\n");
    // Only the start of the file is compared exactly, as what follows in the Window section
    // depends on where the window stood. The 10 below is the length of "[Window]" with its line
    // end.
    EXPECT_EQ(saved.substr(0, history.size()), history);
    EXPECT_EQ(saved.substr(history.size(), 10), "[Window]\r\n");
    // Searched in the whole file, not just in the history section.
    EXPECT_EQ(saved.find("secret"), std::string::npos);
    EXPECT_EQ(MessagesAsked(), 0);
}

TEST_F(SettingsFileTest, CommentLineGoesAtTheFirstWrite) {
    // Comments stand both before the first section and inside one, and a blank line between them;
    // the save drops them all but keeps the value of File0.
    WriteSettings(";comment\r\n\r\n[RecentFiles]\r\n;another\r\nFile0=a\r\n");
    StartApp();
    const std::string saved = cp((dir->path() / "c.def").string().c_str());
    SaveAs(saved);
    EXPECT_EQ(ReadSettings(), "[RecentFiles]\r\nFile0=a\r\nFile1=" + saved + "\r\n\r\n");
}

// The settings file's place taken by a folder: it reads as absent, and no
// write can replace it, whoever runs the test.
class UnwritableSettingsTest : public AppWindowTest {
protected:
    // The override replaces the fixture's SetUp, so that one has to be called by hand, and before
    // the folder is made. create_directories then makes a folder at the very path of the settings
    // file.
    void SetUp() override {
        AppWindowTest::SetUp();
        std::filesystem::create_directories(SettingsPath());
    }
};

// A save writes the settings before the configuration. When the first write fails, the save ends
// there: one message, no target file, and the window still counts as modified so that the changes
// are not taken for saved.
TEST_F(UnwritableSettingsTest, SaveStopsAtTheReport) {
    StartApp();
    w->SetModified(true);
    prompts.asked.clear();
    const auto target = dir->path() / "kept.def";
    // The path is the scripted answer to the file dialog that the menu item opens.
    prompts.answerDialog(QString::fromStdString(target.string()));
    Action("miSaveAs")->trigger();
    ASSERT_EQ(MessagesAsked(), 1);
    const MessageRequest& m = prompts.asked.back().message;
    EXPECT_EQ(m.caption, q("Управление Транзитной АТС ВАНТО"));
    EXPECT_EQ(m.icon, PromptIcon::Error);
    EXPECT_TRUE(m.text.startsWith(q("Не удалось записать файл"))) << m.text.toStdString();
    // The configuration file itself is not written.
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(w->Modified());
    EXPECT_FALSE(RecentMenuVisible());
}

// A failed write of the settings must not keep the window open: the error is shown once and
// close() still succeeds.
TEST_F(UnwritableSettingsTest, CloseReportsOnceAndCloses) {
    StartApp();
    prompts.asked.clear();
    // Checked before closing as well, since otherwise the null pointer afterwards would not show
    // that the closing steps ran.
    ASSERT_NE(w->dbATS(), nullptr);
    EXPECT_TRUE(w->close());
    // The closing steps after the failed write still ran.
    EXPECT_EQ(w->dbATS(), nullptr);
    EXPECT_FALSE(w->isVisible());
    ASSERT_EQ(MessagesAsked(), 1);
    EXPECT_EQ(prompts.asked[0].message.icon, PromptIcon::Error);
    EXPECT_TRUE(prompts.asked[0].message.text.startsWith(q("Не удалось записать файл")));
}

TEST_F(SettingsFileTest, UnreadableSettingsFileIsReportedAndTheWindowOpens) {
    // A settings file that exists and cannot be read: without read
    // permission, or, for a user who reads anything, a kernel file that
    // refuses every reader.
    WriteSettings("[DBHistory]\r\nDB0=x\r\n");
    std::filesystem::permissions(SettingsPath(), std::filesystem::perms::none);
    // Still readable without any permission bits, as for root. The file is then removed first,
    // because create_symlink fails on a path that exists.
    if (::access(SettingsPath().c_str(), R_OK) == 0) {
        std::filesystem::remove(SettingsPath());
        std::filesystem::create_symlink("/proc/sys/vm/compact_memory", SettingsPath());
    }
    StartApp();
    // At least one report, as more than one reader may meet the file; each must be an error. The
    // window then starts as if there were no settings, without the x of DB0.
    ASSERT_GE(MessagesAsked(), 1);
    for (const auto& a : prompts.asked) EXPECT_EQ(a.message.icon, PromptIcon::Error);
    EXPECT_EQ(panel().cbDBConnectString->currentText(), QString());
    EXPECT_FALSE(RecentMenuVisible());
    EXPECT_GT(w->maximumWidth(), 5000);  // creation went on to its last step
}

// One combination of command-line argument and ATSFile value, each with a file that exists or not.
// An empty ATSFile and a null one differ: the first writes a settings file with an empty value,
// the second writes none.
struct StartupCase {
    const char* name;
    const char* argument;  // file name in the program's folder, "" none
    bool argumentExists;
    const char* atsFile;  // value of ATSFile; %D: the temporary folder; nullptr: no settings file
    bool atsFileExists;
    const char* opened;  // "arg", "ats" or ""
};

void PrintTo(const StartupCase& c, std::ostream* os) {
    *os << c.name;
}

class StartupFileTest : public AppWindowTest, public ::testing::WithParamInterface<StartupCase> {};

// The argument is used if its file exists, otherwise ATSFile, otherwise the window starts empty.
// None of these paths shows a message, not even when both files are missing.
TEST_P(StartupFileTest, OpensTheArgumentOrElseATSFile) {
    const auto& c = GetParam();
    // The argument's file lies in bin while the test runs from the folder above it, so "a.def" is
    // found only if it is looked up in the program's folder and not in the current one.
    const auto argPath = dir->path() / "bin" / c.argument;
    // The two files differ in their first number, 2 here and 4 below, and the length of the list
    // of incoming names tells which of them was opened.
    if (c.argumentExists) ats::test::writeFileBytes(argPath, MakeConfigText(2, 1, 1));
    const auto atsPath = dir->path() / "from_settings.def";
    if (c.atsFileExists) ats::test::writeFileBytes(atsPath, MakeConfigText(4, 1, 1));
    if (c.atsFile != nullptr) {
        std::string value = c.atsFile;
        if (const auto at = value.find("%D"); at != std::string::npos)
            value.replace(at, 2, dir->path().string());
        WriteSettings("[Initialization]\r\nATSFile=" + value + "\r\n");
    }
    const auto cwd = std::filesystem::current_path();
    // RelativeToCurrentFolder relies on this: a bare ATSFile name is looked up from here. The
    // current folder belongs to the whole process, so it is put back right after the start for the
    // tests that follow.
    std::filesystem::current_path(dir->path());
    StartApp(q(c.argument));
    std::filesystem::current_path(cwd);
    const std::string opened = c.opened;
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), opened == "arg"   ? 2
                                                                : opened == "ats" ? 4
                                                                                  : 0);
    if (opened == "arg") {
        EXPECT_EQ(w->currentFile().CurrentName, argPath.string());
    }
    if (opened.empty()) {
        EXPECT_TRUE(w->currentFile().CurrentName.empty());
    }
    EXPECT_EQ(prompts.asked.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFileTest,
    ::testing::Values(
        StartupCase{"ArgumentWins", "a.def", true, "%D/from_settings.def", true, "arg"},
        StartupCase{"MissingArgumentFallsBack", "a.def", false, "%D/from_settings.def", true,
                    "ats"},
        StartupCase{"NoArgumentFallsBack", "", false, "%D/from_settings.def", true, "ats"},
        StartupCase{"QuotedValue", "", false, "\"%D/from_settings.def\"", true, "ats"},
        StartupCase{"RelativeToCurrentFolder", "", false, "from_settings.def", true, "ats"},
        StartupCase{"ATSFileMissing", "a.def", false, "%D/from_settings.def", false, ""},
        StartupCase{"EmptyATSFile", "", false, "", true, ""},
        StartupCase{"NoSettingsFile", "", false, nullptr, true, ""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace ats::gui::test

namespace ats::gui::test {
namespace {

// A path the settings file's CP1251 cannot hold is saved all the same and
// shown as it is; only the recent-files list leaves it out rather than
// keeping a damaged name that would open another file.
TEST_F(SettingsFileTest, APathCp1251CannotHoldIsSavedButNotListed) {
    // Cyrillic letters do fit CP1251, so this path is listed and gives the later checks an entry
    // that must survive.
    const std::string listed = (dir->path() / "Станция.def").string();
    StartApp();
    SaveAs(listed);
    const std::string before = ReadSettings();
    // Each name has a character outside CP1251. The last mixes Cyrillic letters that fit with one
    // character that does not, which is enough to keep the path out of the list.
    for (const char* name : {"日本.def", "café.def", "офис😀.def"}) {
        const std::string path = (dir->path() / name).string();
        SaveAs(path);
        EXPECT_TRUE(std::filesystem::exists(path)) << name;
        EXPECT_EQ(w->windowTitle(),
                  q("Управление Транзитной АТС ВАНТО - [%1]").arg(QString::fromStdString(path)));
        // Compared with the text after the first save: leaving the path out must not cost the list
        // its older entry.
        EXPECT_EQ(ReadSettings(), before) << name;
        EXPECT_EQ(RecentEntries(), std::vector<std::string>{listed}) << name;
    }
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test
