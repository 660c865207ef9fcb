#pragma once

#include <QAction>
#include <QMenu>
#include <filesystem>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "support/registration_doubles.h"

namespace ats::gui::test {

/// A main window over a temporary program folder whose settings file is
/// bin/atspellar.ini, with made-up network mounts and computer name and,
/// unless a test asks for the real one, a recording registry.
class AppWindowTest : public WindowTest {
protected:
    void SetUp() override;

    /// (Re)creates the window with that first argument.
    void StartApp(const QString& firstArgument = {}, bool realRegistry = false);
    /// Makes `name` (UTF-8) the current name as the user does: opens a
    /// configuration file of exactly that name through the Open command (the
    /// dialog it asks is not kept in `prompts.asked`). A name without a
    /// folder is a file in the temporary folder, opened from there by that
    /// name alone; "%D" in the name stands for the temporary folder.
    void OpenNamed(const std::string& name);
    /// The text with "%D" replaced by the temporary folder.
    std::string InTemp(const std::string& text) const;

    std::filesystem::path SettingsPath() const { return dir->path() / "bin" / "atspellar.ini"; }
    void WriteSettings(const std::string& text) const;
    std::string ReadSettings() const;

    /// Writes a small configuration file (UTF-8 name in the temporary folder)
    /// and returns its CP1251 path.
    std::string MakeConfigFile(const std::string& name, int incoming = 1) const;
    /// Save As through the menu with the save dialog answered by `path`
    /// (a system path) and the "saved" box acknowledged.
    void SaveAs(const std::string& path);

    /// The file entries of "Последние файлы" (their paths), top first.
    std::vector<std::string> RecentEntries() const;
    /// The entry for that path; fails the test when there is none.
    QAction* RecentEntry(const std::string& path) const;
    /// The entry "Очистить список", or null.
    QAction* ClearEntry() const;
    bool RecentMenuVisible() const { return Menu("miMRU")->menuAction()->isVisible(); }

    /// Z: and, from SetUp, %D/net are network drives.
    registration::testing::FakeNetworkDrives drives{{{"Z:", "\\\\srv\\share"}}};
    registration::testing::FakeComputerName computer{"myhost"};
    registration::testing::RecordingRegistry registry;
};

}  // namespace ats::gui::test
