/*
 * Tests the two registration commands, from the opened file's name to the value written. Opening a
 * file sets its host and registration path, and these decide the remote command's caption and
 * whether it is enabled. Most tests use the recording registry, which notes each write and returns
 * a preset code; the last one writes through the real registry layer into folders named by the
 * settings file. The scripted prompts stand in for the path dialog and the result box.
 */
#include <QMenuBar>

#include "app_window_fixture.h"
#include "gui/tag_groups.h"

namespace ats::gui::test {
namespace {

using RegistrationTest = AppWindowTest;

// The caption before any host is known; opening a file adds the host in brackets.
const QString kRemoteDesign = QString::fromUtf8("Зарегистрировать удаленно");

TEST_F(RegistrationTest, CommandsAtCreation) {
    StartApp();
    EXPECT_EQ(Menu("miOps")->title(), q("&Операции"));
    EXPECT_FALSE(Menu("miOps")->menuAction()->isVisible());
    const QList<QAction*> bar = w->menuBar()->actions();
    // The hidden menu still has its place in the bar, directly after the file menu, so the
    // position can be checked before it is ever shown.
    EXPECT_EQ(bar.indexOf(Menu("miOps")->menuAction()),
              bar.indexOf(Menu("miFile")->menuAction()) + 1);
    EXPECT_EQ(Action("miRegister")->text(), q("Зарегистрировать локально"));
    EXPECT_EQ(Action("miRegisterRemote")->text(), kRemoteDesign);
    EXPECT_EQ(Tag(Action("miRegisterRemote")), 1);
    EXPECT_EQ(Tag(Action("miRegister")), 0);
    EXPECT_TRUE(Action("miRegister")->shortcut().isEmpty());
    EXPECT_TRUE(Action("miRegisterRemote")->shortcut().isEmpty());
    EXPECT_FALSE(Action("miRegister")->isEnabled());
    EXPECT_FALSE(Action("miRegisterRemote")->isEnabled());
    EXPECT_TRUE(w->currentFile().FileHost.empty());
    EXPECT_TRUE(w->currentFile().RegistrationPath.empty());
}

// One name to open and what must follow from it. Both `current` and `path` may contain %D; `host`
// and `path` are the expected values of FileHost and RegistrationPath.
struct HostCase {
    const char* name;
    const char* current;  // the name opened; %D: the temporary folder
    const char* host;
    const char* path;
    bool remoteEnabled;
};

// GoogleTest finds this overload by argument type and prints the case's name in its reports;
// without it the struct would appear as raw bytes.
void PrintTo(const HostCase& c, std::ostream* os) {
    *os << c.name;
}

class CurrentFileTest : public AppWindowTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(CurrentFileTest, HostPathAndCommands) {
    const auto& c = GetParam();
    StartApp();
    const std::string current = InTemp(c.current);
    OpenNamed(current);
    EXPECT_EQ(w->currentFile().CurrentName, current);
    EXPECT_EQ(w->currentFile().FileHost, cp(c.host));
    EXPECT_EQ(w->currentFile().RegistrationPath, cp(InTemp(c.path).c_str()));
    EXPECT_EQ(Action("miRegisterRemote")->text(),
              q("Зарегистрировать удаленно (на %1)").arg(q(c.host)));
    EXPECT_TRUE(Action("miRegister")->isEnabled());
    EXPECT_EQ(Action("miRegisterRemote")->isEnabled(), c.remoteEnabled);
    EXPECT_EQ(w->windowTitle(),
              q("Управление Транзитной АТС ВАНТО - [%1]").arg(q(current.c_str())));
}

// In the two mapped cases the expected path joins the share and the bare file name: with Z: on
// \\srv\share, Z:\dir\x.def gives \\srv\share\x.def. The remote command is enabled only for a host
// other than this computer. MYHOST keeps its capitals in FileHost, yet it counts as the computer
// "myhost", so letter case does not matter there. A name that yields no host, such as \\srv
// without a share, falls back to this computer.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurrentFileTest,
    ::testing::Values(
        HostCase{"Unc", "\\\\srv\\share\\dir\\x.def", "srv", "\\\\srv\\share\\dir\\x.def", true},
        HostCase{"DriveOnNetwork", "Z:\\dir\\x.def", "srv", "\\\\srv\\share\\x.def", true},
        HostCase{"NetworkMount", "%D/net/dir/x.def", "nas", "\\\\nas\\pub\\x.def", true},
        HostCase{"LocalPath", "%D/user/x.def", "myhost", "%D/user/x.def", false},
        HostCase{"UncOfThisComputer", "\\\\MYHOST\\s\\x.def", "MYHOST", "\\\\MYHOST\\s\\x.def",
                 false},
        HostCase{"UncWithoutShare", "\\\\srv", "myhost", "\\\\srv", false},
        // Opened here as a file of that name: the host logic sees only the name.
        HostCase{"OfficeIdentifier", "Офис1", "myhost", "Офис1", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(RegistrationTest, SameNameAgainRecomputesNothing) {
    StartApp();
    const std::string name = InTemp("%D/other/x.def");
    OpenNamed(name);
    ASSERT_FALSE(Action("miRegisterRemote")->isEnabled());
    // The mount appears meanwhile; setting the same name keeps host and path.
    drives.drives().push_back({InTemp("%D/other"), "\\\\far\\x"});
    // If the host were worked out again here, the new mount would make it "far" and enable the
    // remote command. PreviousName equal to the name shows that the second opening did set the
    // name.
    OpenNamed(name);
    EXPECT_EQ(w->currentFile().PreviousName, name);
    EXPECT_EQ(w->currentFile().FileHost, "myhost");
    EXPECT_FALSE(Action("miRegisterRemote")->isEnabled());
    EXPECT_EQ(Action("miRegisterRemote")->text(), q("Зарегистрировать удаленно (на myhost)"));
}

TEST_F(RegistrationTest, NewDisablesBothCommands) {
    StartApp();
    OpenNamed("\\\\srv\\share\\x.def");
    ASSERT_TRUE(Action("miRegisterRemote")->isEnabled());
    // The new configuration has no name, so the host in the caption goes back from srv to this
    // computer, and the window title loses its bracketed part.
    Action("miCreateNew")->trigger();
    EXPECT_TRUE(w->currentFile().CurrentName.empty());
    EXPECT_FALSE(Action("miRegister")->isEnabled());
    EXPECT_FALSE(Action("miRegisterRemote")->isEnabled());
    EXPECT_EQ(Action("miRegisterRemote")->text(), q("Зарегистрировать удаленно (на myhost)"));
    EXPECT_EQ(w->windowTitle(), q("Управление Транзитной АТС ВАНТО"));
}

// One run of either command: what the user types, what the registry answers, and what must be
// written and shown. `typed` matters only when `remote` is true.
struct RegisterCase {
    const char* name;
    bool remote;
    std::optional<const char*> typed;  // the dialog's answer; nullopt: cancelled
    int code;                          // the registry's answer
    bool writes;
    const char* data;     // what is written
    const char* caption;  // the box shown; "" none
    const char* text;
    PromptIcon icon;
};

void PrintTo(const RegisterCase& c, std::ostream* os) {
    *os << c.name;
}

class RegisterCommandTest : public AppWindowTest,
                            public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(RegisterCommandTest, WritesAndReports) {
    const auto& c = GetParam();
    // The recording registry returns this code for the write, so an error case still records the
    // write it was asked for.
    registry.setResult(c.code);
    StartApp();
    OpenNamed("\\\\srv\\share\\dir\\x.def");
    // The remote command asks for the path before it reports, so the dialog's answer is prepared
    // ahead of the box's.
    if (c.remote)
        prompts.answerDialog(c.typed ? std::optional<QString>(q(*c.typed)) : std::nullopt);
    if (*c.caption != 0) prompts.answer(Ok);
    Action(c.remote ? "miRegisterRemote" : "miRegister")->trigger();

    // Index of the result box among the requests: 0 for the local command, 1 for the remote one,
    // whose path dialog comes first. OpenNamed has already removed its own dialog from the record.
    std::size_t next = 0;
    if (c.remote) {
        ASSERT_GE(prompts.asked.size(), 1u);
        const auto& dialog = prompts.asked[0];
        EXPECT_EQ(dialog.kind, ScriptedPrompts::Kind::Input);
        EXPECT_EQ(dialog.input.title, q("Регистрация на srv"));
        EXPECT_EQ(dialog.input.prompt, q("Проверьте правильность пути к файлу настроек"));
        EXPECT_EQ(dialog.input.text, q("\\\\srv\\share\\dir\\x.def"));
        next = 1;
    }
    if (c.writes) {
        ASSERT_EQ(registry.writes().size(), 1u);
        const auto& write = registry.writes()[0];
        EXPECT_EQ(write.remote, c.remote);
        // A local write carries an empty host, although the opened file lies on srv.
        EXPECT_EQ(write.host, c.remote ? "srv" : "");
        EXPECT_EQ(write.data, cp(c.data));
        EXPECT_EQ(write.subKey, "Software\\VANTO\\ATS");
        EXPECT_EQ(write.valueName, "ATSSetupFile");
    } else {
        // A blank path and a cancelled dialog must end before the registry is called.
        EXPECT_TRUE(registry.writes().empty());
    }
    if (*c.caption == 0) {
        EXPECT_EQ(prompts.asked.size(), next);
    } else {
        ASSERT_EQ(prompts.asked.size(), next + 1);
        const MessageRequest& m = prompts.asked[next].message;
        EXPECT_EQ(m.caption, q(c.caption));
        EXPECT_EQ(m.text, q(c.text));
        EXPECT_EQ(m.icon, c.icon);
        EXPECT_EQ(m.buttons, unsigned{Ok});
    }
    // Catches a box that appeared although the case queued no answer for it.
    EXPECT_EQ(prompts.unscripted, 0);
    // Registration does not rename the open file, even when another path was typed in the dialog.
    EXPECT_EQ(w->currentFile().CurrentName, "\\\\srv\\share\\dir\\x.def");
}

// Codes 5 and 53 are kAccessDenied and kBadNetPath, and the box shows both the number and its
// text. A path of blanks and a tab is refused, while blanks around a real path are kept.
// Cancelling shows no box.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterCommandTest,
    ::testing::Values(
        RegisterCase{"LocalSuccess", false, std::nullopt, 0, true, "\\\\srv\\share\\dir\\x.def",
                     "Регистрация", "Регистрация прошла успешно.", PromptIcon::Information},
        RegisterCase{"LocalError", false, std::nullopt, 5, true, "\\\\srv\\share\\dir\\x.def",
                     "Ошибка при регистрации!", "Код ошибки: 5\r\nОписание: Отказано в доступе",
                     PromptIcon::Error},
        // The typed path is written untrimmed.
        RegisterCase{"RemoteSuccess", true, "  \\\\srv\\share\\x.def ", 0, true,
                     "  \\\\srv\\share\\x.def ", "Регистрация", "Регистрация прошла успешно.",
                     PromptIcon::Information},
        RegisterCase{"RemoteError", true, "\\\\srv\\share\\x.def", 53, true,
                     "\\\\srv\\share\\x.def", "Ошибка при регистрации!",
                     "Код ошибки: 53\r\nОписание: Не найден сетевой путь", PromptIcon::Error},
        RegisterCase{"RemoteBlankPath", true, " \t ", 0, false, "",
                     "Управление Транзитной АТС ВАНТО", "Пустое имя файла!", PromptIcon::Error},
        RegisterCase{"RemoteCancelled", true, std::nullopt, 0, false, "", "", "",
                     PromptIcon::None}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(RegistrationTest, FileRegistryUnderTheSettingsFileRoots) {
    const auto local = dir->path() / "reg";
    const auto srv = dir->path() / "srv-store";
    // Only the store for srv is made beforehand; the local root comes into being with the first
    // write.
    std::filesystem::create_directories(srv);
    WriteSettings("[Registry]\r\nRoot=" + local.string() +
                  "\r\n[RemoteRegistry]\r\nsrv=" + srv.string() + "\r\n");
    StartApp({}, /*realRegistry=*/true);
    const std::string name = "\\\\srv\\share\\Настройки.def";
    OpenNamed(name);

    Action("miRegister")->trigger();
    // The key's path becomes a chain of folders and the value a file in the last of them, in the
    // same layout below either root.
    const auto value = std::filesystem::path("HKEY_LOCAL_MACHINE/Software/VANTO/ATS/ATSSetupFile");
    // The stored value ends with a zero byte. It is built as a string of length one, because a
    // "\0" literal would be taken as an empty C string.
    EXPECT_EQ(ats::test::readFileBytes(local / value), cp(name.c_str()) + std::string(1, '\0'));

    prompts.answerDialog(q("\\\\srv\\share\\a.def"));
    Action("miRegisterRemote")->trigger();
    EXPECT_EQ(ats::test::readFileBytes(srv / value), std::string("\\\\srv\\share\\a.def") + '\0');

    ASSERT_EQ(MessagesAsked(), 2);
    // The record also holds the remote command's path dialog, which has no message text to
    // compare.
    for (const auto& a : prompts.asked) {
        if (a.kind == ScriptedPrompts::Kind::Message) {
            EXPECT_EQ(a.message.text, q("Регистрация прошла успешно."));
        }
    }

    // A path the registry's CP1251 cannot hold is refused, in either command,
    // and the values already written stay as they were.
    OpenNamed("\\\\srv\\share\\日本.def");
    Action("miRegister")->trigger();
    EXPECT_EQ(prompts.asked.back().message.icon, PromptIcon::Error);
    EXPECT_TRUE(prompts.asked.back().message.text.contains(q("«日»")))
        << prompts.asked.back().message.text.toStdString();
    // Here the Cyrillic part fits CP1251 and the emoji does not. In a QString the emoji takes two
    // UTF-16 units, and the message has to show the pair whole.
    prompts.answerDialog(q("\\\\srv\\share\\Станция😀.def"));
    Action("miRegisterRemote")->trigger();
    EXPECT_TRUE(prompts.asked.back().message.text.contains(q("«😀»")));
    // Both files still hold the first values, so a refused path was stopped before the write.
    EXPECT_EQ(ats::test::readFileBytes(local / value), cp(name.c_str()) + std::string(1, '\0'));
    EXPECT_EQ(ats::test::readFileBytes(srv / value), std::string("\\\\srv\\share\\a.def") + '\0');

    // A computer the settings file names no store for cannot be reached.
    OpenNamed("\\\\elsewhere\\s\\x.def");
    // The settings name a store for srv only, so this host gives code 53, just as an unreachable
    // computer does.
    prompts.answerDialog(q("\\\\elsewhere\\s\\x.def"));
    Action("miRegisterRemote")->trigger();
    EXPECT_EQ(prompts.asked.back().message.text,
              q("Код ошибки: 53\r\nОписание: Не найден сетевой путь"));
}

}  // namespace
}  // namespace ats::gui::test
