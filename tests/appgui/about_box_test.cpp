/*
 * Checks the message box behind the miAbout command: its caption, icon, button and text with the
 * version, the settings file and the log folder. The box is opened through the menu action, and
 * the request it made is read back from the scripted prompts. One test runs with the files beside
 * the program, another with a program folder that cannot be written, where the paths come from the
 * XDG variables.
 */
#include "app/about_box.h"

#include <stdlib.h>

#include <QMenu>
#include <filesystem>
#include <optional>
#include <string>

#include "app_window_fixture.h"
#include "support/scoped_env.h"

namespace ats::gui::test {
namespace {

namespace fs = std::filesystem;

using ats::test::ScopedEnv;

using AboutBoxTest = AppWindowTest;

QString Path(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Opens the box from the menu and returns what it asked.
MessageRequest AskAbout(TfrmATSPellar& w, ScriptedPrompts& prompts) {
    // Requests left from the window's creation are dropped, and the answer is queued before the
    // trigger, so the count of one below covers this box alone.
    prompts.asked.clear();
    prompts.answer(Ok);
    w.findChild<QAction*>(QStringLiteral("miAbout"))->trigger();
    EXPECT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.unscripted, 0);
    // A failed EXPECT does not stop the function, so the empty case needs its own result: back()
    // on an empty vector is undefined.
    return prompts.asked.empty() ? MessageRequest{} : prompts.asked.back().message;
}

TEST_F(AboutBoxTest, HelpMenuHoldsTheAboutBoxOnly) {
    StartApp();
    EXPECT_TRUE(Menu("miHelp")->menuAction()->isVisible());
    // Hidden actions may stand in the menu as well, so only the visible ones are compared.
    QStringList shown;
    for (QAction* a : Menu("miHelp")->actions())
        if (a->isVisible()) shown << a->objectName();
    EXPECT_EQ(shown, QStringList({"miAbout"}));
}

TEST_F(AboutBoxTest, ShowsTheVersionAndTheFilesBesideTheProgram) {
    StartApp();
    const MessageRequest m = AskAbout(*w, prompts);
    EXPECT_EQ(m.caption, q("О программе"));
    EXPECT_EQ(m.icon, PromptIcon::Information);
    EXPECT_EQ(m.buttons, unsigned(Ok));
    const QString version = QString::fromLatin1(ProgramVersion().data(),
                                                static_cast<qsizetype>(ProgramVersion().size()));
    EXPECT_EQ(m.text, q("Управление Транзитной АТС ВАНТО\nВерсия ") + version +
                          q("\n\nФайл настроек: ") + Path(SettingsPath()) + q("\nЖурналы: ") +
                          Path(dir->path() / "bin" / "Logs"));
}

TEST_F(AboutBoxTest, ProgramInAFolderItCannotWriteKeepsItsFilesInTheUsersFolders) {
    // The program's folder does not exist, so no process can write there.
    const fs::path program = dir->path() / "ro" / "atspellar";
    const fs::path config = dir->path() / "config";
    const fs::path state = dir->path() / "state";
    // Both variables are set before the window is built, because its constructor already reads the
    // settings file found through them.
    ScopedEnv configHome("XDG_CONFIG_HOME", config.string());
    ScopedEnv stateHome("XDG_STATE_HOME", state.string());
    const fs::path settings = config / "atspellar" / "atspellar.ini";
    const std::string startup = MakeConfigFile("startup.def", 3);
    fs::create_directories(settings.parent_path());
    ats::test::writeFileBytes(settings, "[Initialization]\r\nATSFile=" + startup + "\r\n");

    // The window is built directly because StartApp would pass the fixture's own program path, not
    // this one.
    w = std::make_unique<TfrmATSPellar>(prompts, StartOptions{Path(program), {}});
    // The start-up file named in the user's settings file was opened...
    EXPECT_EQ(w->currentFile().CurrentName, startup);
    EXPECT_EQ(w->SettingsFileName(), settings);
    // ...and a save lists the file there.
    const std::string saved = (dir->path() / "saved.def").string();
    SaveAs(saved);
    EXPECT_NE(ats::test::readFileBytes(settings).find("File0=" + saved), std::string::npos);

    const MessageRequest m = AskAbout(*w, prompts);
    EXPECT_TRUE(m.text.endsWith(q("\n\nФайл настроек: ") + Path(settings) + q("\nЖурналы: ") +
                                Path(state / "atspellar" / "Logs")))
        << m.text.toStdString();
    // Checks the parent "ro" as well as the program's folder: a try at creating the path would
    // have left it behind.
    EXPECT_FALSE(fs::exists(program.parent_path()));
}

}  // namespace
}  // namespace ats::gui::test
