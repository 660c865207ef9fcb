/*
 * Drives the main window as a user would: it queues answers in the scripted prompts, triggers menu
 * actions, and reads the outcome from the menus and the settings file. A test writes its settings
 * first and then calls StartApp, since the window reads them while it is created. The helpers that
 * use the menus need that window.
 */
#include "app_window_fixture.h"

#include "gui/tag_groups.h"

namespace ats::gui::test {

// The base set-up comes first because InTemp needs the temporary folder.
void AppWindowTest::SetUp() {
    WindowTest::SetUp();
    drives.drives().push_back({InTemp("%D/net"), "\\\\nas\\pub"});
}

std::string AppWindowTest::InTemp(const std::string& text) const {
    std::string result = text;
    for (auto at = result.find("%D"); at != std::string::npos; at = result.find("%D"))
        result.replace(at, 2, dir->path().string());
    return result;
}

void AppWindowTest::OpenNamed(const std::string& name) {
    const std::string path = InTemp(name);
    // The file is created and opened from the temporary folder, so a bare name lands there. With
    // POSIX paths a backslash is an ordinary character: \\srv\share\x.def is one file name without
    // a parent, and no network is touched.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir->path());
    const std::filesystem::path file(path);
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    ats::test::writeFileBytes(file, MakeConfigText(1, 1, 1));
    const std::size_t before = prompts.asked.size();
    prompts.answerDialog(QString::fromStdString(path));
    Action("miOpen")->trigger();
    // Restored before the assertion below, which returns from the function when it fails.
    std::filesystem::current_path(cwd);
    // Only the open dialog is taken out, and only if it was the first thing asked; a question that
    // came before it stays in the record for the test to see.
    if (prompts.asked.size() > before &&
        prompts.asked[before].kind == ScriptedPrompts::Kind::OpenFile)
        prompts.asked.erase(prompts.asked.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_EQ(w->currentFile().CurrentName, path);
}

void AppWindowTest::StartApp(const QString& firstArgument, bool realRegistry) {
    StartOptions options{QString::fromStdString(ProgramPath().string()),
                         firstArgument.toStdString()};
    // The options keep addresses of fixture members, so a test can change the drives after the
    // window exists.
    options.networkDrives = &drives;
    options.computerName = &computer;
    if (!realRegistry) options.registry = &registry;
    StartWith(std::move(options));
}

void AppWindowTest::WriteSettings(const std::string& text) const {
    ats::test::writeFileBytes(SettingsPath(), text);
}

std::string AppWindowTest::ReadSettings() const {
    return ats::test::readFileBytes(SettingsPath());
}

std::string AppWindowTest::MakeConfigFile(const std::string& name, int incoming) const {
    const auto path = dir->path() / name;
    ats::test::writeFileBytes(path, MakeConfigText(incoming, 1, 1));
    return path.string();
}

void AppWindowTest::SaveAs(const std::string& path) {
    // The answers are queued in the order they are used: the dialog's path, then the button of the
    // box after it.
    prompts.answerDialog(QString::fromStdString(path));
    prompts.answer(Ok);
    Action("miSaveAs")->trigger();
}

std::vector<std::string> AppWindowTest::RecentEntries() const {
    std::vector<std::string> paths;
    // Tag 666 marks the clear entry; what remains after it and the separators are the files.
    for (QAction* a : Menu("miMRU")->actions())
        if (!a->isSeparator() && Tag(a) != 666)
            paths.push_back(a->data().toByteArray().toStdString());
    return paths;
}

QAction* AppWindowTest::RecentEntry(const std::string& path) const {
    for (QAction* a : Menu("miMRU")->actions())
        if (!a->isSeparator() && a->data().toByteArray().toStdString() == path) return a;
    // This records a failure without ending the test, so the caller still receives null.
    ADD_FAILURE() << "no recent entry for " << path;
    return nullptr;
}

QAction* AppWindowTest::ClearEntry() const {
    for (QAction* a : Menu("miMRU")->actions())
        if (Tag(a) == 666) return a;
    return nullptr;
}

}  // namespace ats::gui::test
