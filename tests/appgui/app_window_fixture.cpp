#include "app_window_fixture.h"

#include "gui/tag_groups.h"

namespace ats::gui::test {

void AppWindowTest::StartApp(const QString& firstArgument, bool realRegistry) {
    w.reset();
    TStartOptions options{QString::fromStdString(ProgramPath().string()),
                          firstArgument.toStdString()};
    options.networkDrives = &drives;
    options.computerName = &computer;
    if (!realRegistry) options.registry = &registry;
    w = std::make_unique<TfrmATSPellar>(prompts, std::move(options));
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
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
    prompts.answerDialog(QString::fromStdString(path));
    prompts.answer(Ok);
    w->miSaveAs->trigger();
}

std::vector<std::string> AppWindowTest::RecentEntries() const {
    std::vector<std::string> paths;
    for (QAction* a : w->miMRU->actions())
        if (!a->isSeparator() && Tag(a) != 666)
            paths.push_back(a->data().toByteArray().toStdString());
    return paths;
}

QAction* AppWindowTest::RecentEntry(const std::string& path) const {
    for (QAction* a : w->miMRU->actions())
        if (!a->isSeparator() && a->data().toByteArray().toStdString() == path) return a;
    ADD_FAILURE() << "no recent entry for " << path;
    return nullptr;
}

QAction* AppWindowTest::ClearEntry() const {
    for (QAction* a : w->miMRU->actions())
        if (Tag(a) == 666) return a;
    return nullptr;
}

}  // namespace ats::gui::test
