/*
 * Starts the main window under different startup arguments and compares its first state with fixed
 * expectations: captions, sizes, enabled controls, loaded lists and prompts. Tests that need files
 * on disk create them in the temporary folder before calling Start, because the startup argument
 * is resolved during that call. Afterwards they read the result through the window `w`, its pages
 * `in()` and `out()`, the database `panel()` and the recorded `prompts`. The tests without an
 * argument pin down the bare window, and the later ones follow a path from the argument to the
 * loaded lists, to an error prompt, or through an edit and back to disk.
 */
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "dbgui/db_panel.h"
#include "gui/tag_groups.h"
#include "gui_fixture.h"

namespace ats::gui::test {
namespace {

using StartupTest = WindowTest;

TEST_F(StartupTest, NoArgumentOpensEmptyWindow) {
    Start();
    EXPECT_EQ(w->windowTitle(), q("Управление Транзитной АТС ВАНТО"));
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 0);
    EXPECT_EQ(Control<QListWidget>(out(), "lbNamesOut")->count(), 0);
    EXPECT_FALSE(Action("miSave")->isEnabled());
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(w->ConfigDocument(), nullptr);
    EXPECT_TRUE(w->currentFile().CurrentName.empty());
    // Blank tables, not the reset state.
    EXPECT_EQ(w->incomingTable()[1].Name, "");
    EXPECT_EQ(w->outgoingTable()[1].AlertTimeOut, 0);
    EXPECT_EQ(QApplication::focusWidget(), panel().edDBPass);
    EXPECT_EQ(pc()->currentIndex(), 0);
    EXPECT_TRUE(Control<QCheckBox>(in(), "cbIgnoreMaskIn")->isChecked());
    // The settings path shows that the fixture's program folder is `bin` under the temporary
    // folder, which is why the argument tests below put their "beside the program" files there.
    EXPECT_EQ(w->SettingsFileName(), (dir->path() / "bin/atspellar.ini").string());
    EXPECT_EQ(prompts.asked.size(), 0u);
}

TEST_F(StartupTest, WindowSizeAndBorder) {
    Start();
    EXPECT_EQ(w->minimumSize(), QSize(518, 456));
    // A widget of fixed size has a maximum equal to that size, so a large maximum shows that the
    // user can still enlarge the window.
    EXPECT_GT(w->maximumWidth(), 5000);  // sizeable after creation
    EXPECT_EQ(w->centralWidget()->width(), 774);
    EXPECT_EQ(panel().height(), 71);
    EXPECT_EQ(panel().pDBRight->width(), 395);
    // QRect::right() is left + width - 1, so a child flush with the right edge of a 774 pixel wide
    // parent reports 773.
    EXPECT_EQ(panel().pDBRight->geometry().right(), panel().width() - 1);
    EXPECT_EQ(Control<QFrame>("pLine")->height(), 2);
    EXPECT_EQ(panel().cbDBConnectString->width(), panel().width() - 395 - 2 * 22);
    // The identifier box leaves room beside it for the state of its office.
    EXPECT_EQ(panel().cbDBIDs->width() + 4 + Control<QLabel>("lDBIDState")->width(),
              panel().cbDBConnectString->width());
    EXPECT_EQ(pc()->tabText(0), q("Входящие"));
    EXPECT_EQ(pc()->tabText(1), q("Исходящие"));
}

TEST_F(StartupTest, DatabasePanelDisconnected) {
    Start();
    auto* p = &panel();
    // One row per control. A null text means the caption is not compared, while an empty hint is
    // compared and requires that the control has no tooltip.
    struct Case {
        QWidget* control;
        bool enabled;
        const char* text;
        const char* hint;
    } cases[] = {
        {p->pDBCap, true, "Параметры БД настроек", ""},
        {p->lDBConnectString, true, "БД", "Строка подключения к БД настроек"},
        {p->cbDBConnectString, true, nullptr, "Строка подключения к БД настроек"},
        {p->Label16, false, "ИД",
         "Идентификатор настроек (офиса). Указывается в параметре OfficeID сценария Kordalis в "
         "настройках Автоматики."},
        {p->cbDBIDs, false, nullptr,
         "Идентификатор настроек (офиса). Указывается в параметре OfficeID сценария Kordalis в "
         "настройках Автоматики."},
        {p->pDBRight, true, nullptr, ""},
        {p->lDBUser, true, "Пользователь", ""},
        {p->edDBUser, true, nullptr, ""},
        {p->lDBPass, true, "Пароль", ""},
        {p->edDBPass, true, nullptr, ""},
        {p->btDBConnect, true, "Подключиться", "Подключиться к указанной БД настроек"},
        {p->btDBDisconnect, false, nullptr, "Отключиться от БД"},
        {p->btCreateDB, true, nullptr, "Создать БД"},
        {p->lDBInfo, true, "Не подключен к БД", ""},
        {p->btLoadID, false, "Загрузить", "Загрузить настройки с выбранным идентификатором"},
        {p->btSaveID, false, "Сохранить", "Сохранить настройки под указанным идентификатором"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        EXPECT_EQ(c.control->isEnabled(), c.enabled);
        EXPECT_EQ(c.control->toolTip(), q(c.hint));
        if (c.text == nullptr) continue;
        QString text;
        // Only labels and buttons supply a caption here. A row with a text for any other kind of
        // widget would compare against an empty string and fail, so edits and combo boxes need a
        // null text.
        if (auto* l = qobject_cast<QLabel*>(c.control)) text = l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(c.control)) text = b->text();
        EXPECT_EQ(text, q(c.text));
    }
    EXPECT_EQ(p->lDBInfo->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(p->edDBPass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(prompts.asked.size(), 0u);  // connecting is tested in tests/dbgui
}

TEST_F(StartupTest, TagGroupsAndObjectNames) {
    Start();
    QStringList tagged73, tagged79;
    for (QWidget* x : w->findChildren<QWidget*>()) {
        if (Tag(x) == kTagIncoming) tagged73 << x->objectName();
        if (Tag(x) == kTagOutgoing) tagged79 << x->objectName();
    }
    // findChildren returns widgets in the order of the object tree, so sorting makes the
    // comparison independent of how the pages are built. The expected lists must be kept in the
    // same case-sensitive order when a name is added.
    tagged73.sort();
    tagged79.sort();
    EXPECT_EQ(tagged73, QStringList({"edAuthorParamIn", "edMaskIn", "edNameIn", "edNodesIn",
                                     "edPrefixIn", "edSynBuzyIn", "edSynCallIn", "edSynDialIn",
                                     "edSynFree", "edSynNoRootIn", "edTimeoutIn"}));
    // The group follows the tag and not the page: cbAuthorTypeIn sits on the incoming page but
    // carries the outgoing tag.
    EXPECT_EQ(tagged79,
              QStringList({"cbAuthorTypeIn", "cbMaskOutAONType", "edAlertTO", "edDialDelay",
                           "edMaskOutAONPref", "edMaskOutAONSuff", "edMaskOutAONText",
                           "edMaskOutNumberPref", "edMaskOutNumberSuff", "edMaskOutNumberText",
                           "edNameOut", "edNodesOut"}));
    // The group operations take only the edit fields.
    Control<QLineEdit>(in(), "edNodesIn")->setModified(true);
    // One modified field is enough to mark its whole group, and it must not leak into the other
    // group.
    EXPECT_TRUE(w->EditsModified(kTagIncoming));
    EXPECT_FALSE(w->EditsModified(kTagOutgoing));
    w->SetEditsModified(kTagIncoming, false);
    EXPECT_FALSE(Control<QLineEdit>(in(), "edNodesIn")->isModified());
    Control<QLineEdit>(out(), "edNameOut")->setText(QStringLiteral("x"));
    ClearEdits(w.get(), kTagOutgoing);
    EXPECT_EQ(Control<QLineEdit>(out(), "edNameOut")->text(), QString());
    EXPECT_EQ(panel().edDBPass->objectName(), QStringLiteral("edDBPass"));
    EXPECT_EQ(Control<QLineEdit>(in(), "edMaskIn")->font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(Control<QToolButton>(in(), "btAddIN")->toolTip(), q("Добавить запись (INS)"));
    EXPECT_EQ(Control<QToolButton>(out(), "btMaskOUTDisableAll")->toolTip(),
              q("Отключить все маски (Ctrl + Del)"));
    EXPECT_EQ(Control<QToolButton>(in(), "btAddIN")->size(), QSize(22, 22));
    EXPECT_EQ(Control<QWidget>(in(), "pIn")->width(), 301);
    EXPECT_EQ(Control<QWidget>(out(), "pOut")->width(), 301);
    // The duration is in milliseconds, so the tooltip stays for ten minutes instead of the time Qt
    // derives from the text length.
    EXPECT_EQ(Control<QToolButton>(in(), "btAddIN")->toolTipDuration(), 600000);
}

// An empty string in a file field means that no such file is created. When `opens` is false, the
// window must look as if no argument had been given.
struct ArgumentCase {
    const char* name;
    const char* argument;       // %P: the temporary folder
    const char* besideProgram;  // file created in the program's folder
    const char* inCurrentDir;   // file created in the current folder
    bool opens;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ArgumentCase. Failures then show the case name instead of the raw bytes of the struct.
void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.name;
}

class StartupArgumentTest : public WindowTest,
                            public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(StartupArgumentTest, FindsTheStartupFile) {
    const auto& c = GetParam();
    const std::string config = MakeConfigText(2, 1, 2);
    if (*c.besideProgram != 0)
        ats::test::writeFileBytes(dir->path() / "bin" / c.besideProgram, config);
    // The current folder belongs to the whole process, so it is saved here and put back right
    // after Start; later tests would otherwise run from inside this test's temporary folder.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::create_directories(dir->path() / "cwd" / "sub");
    std::filesystem::current_path(dir->path() / "cwd");
    if (*c.inCurrentDir != 0)
        ats::test::writeFileBytes(dir->path() / "cwd" / c.inCurrentDir, config);
    Start(q(c.argument));
    std::filesystem::current_path(cwd);
    // The configuration has two incoming directions, so a file that was found gives two rows and
    // one that was not gives none.
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), c.opens ? 2 : 0);
    EXPECT_EQ(w->currentFile().CurrentName.empty(), !c.opens);
    EXPECT_FALSE(w->Modified());
    // A startup file that does not exist is passed over silently, unlike one that exists but
    // cannot be read.
    EXPECT_EQ(prompts.asked.size(), 0u);
    if (c.opens) {
        EXPECT_TRUE(w->windowTitle().startsWith(q("Управление Транзитной АТС ВАНТО - [")));
    }
}

// A bare name is looked up beside the program only: `a.def` lying in the current folder stays
// unopened. A name with a folder part, such as `sub/a.def`, is taken from the current folder. The
// case names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Arguments, StartupArgumentTest,
    ::testing::Values(ArgumentCase{"BareNameBesideProgram", "a.def", "a.def", "", true},
                      ArgumentCase{"BareNameOnlyInCurrentFolder", "a.def", "", "a.def", false},
                      ArgumentCase{"RelativePathFromCurrentFolder", "sub/a.def", "", "sub/a.def",
                                   true},
                      ArgumentCase{"MissingFile", "none.def", "", "", false},
                      ArgumentCase{"NoArgument", "", "", "", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(StartupTest, UnreadableStartupFileIsReported) {
    // A file that exists and cannot be read: without read permission, or, for
    // a user who reads anything, a kernel file that refuses every reader.
    auto path = dir->path() / "bin" / "locked.def";
    ats::test::writeFileBytes(path, MakeConfigText(1, 1, 1));
    std::filesystem::permissions(path, std::filesystem::perms::none);
    // For root, access() reports the file readable despite its empty permissions. Only then is the
    // path replaced, and the checks below use the variable, so they hold for either file.
    if (::access(path.c_str(), R_OK) == 0) path = "/proc/sys/vm/compact_memory";
    Start(QString::fromStdString(path.string()));
    // This has to stop the test on failure, since the next lines index the first prompt.
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].message.caption, q("Управление Транзитной АТС ВАНТО"));
    EXPECT_EQ(prompts.asked[0].message.icon, PromptIcon::Error);
    EXPECT_TRUE(prompts.asked[0].message.text.endsWith(u'.'));
    // The name is kept although nothing was loaded, so the window has a current file but no
    // document.
    EXPECT_EQ(w->currentFile().CurrentName, path.string());
    EXPECT_EQ(w->ConfigDocument(), nullptr);
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 0);
    EXPECT_GT(w->maximumWidth(), 5000);
}

}  // namespace
}  // namespace ats::gui::test

namespace ats::gui::test {
namespace {

// A path given on the command line is the system's bytes, whatever they are:
// names in any script, and even bytes that are not UTF-8, open and save back
// to the same file.
TEST_F(StartupTest, ArgumentPathsInAnyScriptOpenAndSaveBack) {
    // The last name holds two bytes that never occur in UTF-8. The dot after `\xFE` ends the
    // escape; a hexadecimal digit in its place would be read as part of it.
    for (const std::string name :
         {"Станция Ёё.def", "日本 café.def", "офис😀.def", "a\xFF\xFE.def"}) {
        SCOPED_TRACE(name);
        const auto path = dir->path() / name;
        ats::test::writeFileBytes(path, MakeConfigText(2, 1, 1));
        // The path goes in as raw bytes, because converting it to QString would replace the
        // invalid bytes and lose the name.
        Start(path.string());
        EXPECT_EQ(w->currentFile().CurrentName, path.string());
        ASSERT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 2);
        Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("9"));
        Focus(Control<QListWidget>(in(), "lbNamesIn"));
        // The answer is queued before the key press, since the save asks its question while the
        // key is being handled.
        prompts.answer(Ok);
        Key(Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(w->Modified());
        EXPECT_NE(ats::test::readFileBytes(path).find("Nodes="), std::string::npos);
        // The text searched for above could also be found in an untouched file; the difference
        // from the original bytes is what shows that the save reached this path.
        EXPECT_NE(ats::test::readFileBytes(path), MakeConfigText(2, 1, 1));
    }
    // The iterator does not descend into folders, so `bin` counts as one entry. A save under a
    // converted name would leave a sixth entry, and a lossy conversion typically shows as a
    // question mark in the name.
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir->path())) {
        EXPECT_EQ(e.path().filename().string().find('?'), std::string::npos);
        ++files;
    }
    EXPECT_EQ(files, 5u);  // the four and bin/
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test
