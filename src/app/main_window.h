#pragma once

#include <QMainWindow>
#include <memory>
#include <string>

#include "config/ini_document.h"
#include "config/transit_model.h"
#include "editor/editor_host.h"

class QAction;
class QFrame;
class QMenu;

namespace ats::gui {

class Prompts;
class TConfigEditor;
class TDbPanel;

/// Where the program was started from and with what.
struct TStartOptions {
    /// The program's own full path (its folder holds the settings file and
    /// is where a bare start-up file name is looked for).
    QString programPath;
    /// The first command-line argument, empty when there is none.
    QString firstArgument;
};

/// The main window: the database panel, the two editing pages, the file
/// commands of the menu and the configuration they work on.
class TfrmATSPellar : public QMainWindow, public TEditorHost {
public:
    /// Creates the window and runs its creation steps (FormCreate), which may
    /// open the start-up configuration. The window is not shown.
    TfrmATSPellar(Prompts& prompts, TStartOptions options, QWidget* parent = nullptr);
    ~TfrmATSPellar() override;

    // TEditorHost
    void SetModified(bool flag) override;
    void CommitCurrentEdit() override;
    void ClearPages(bool keepLists) override;
    bool EditsModified(int group) const override;
    void SetEditsModified(int group, bool flag) override;
    QWidget* FocusedControl() const override;
    Prompts& prompts() override { return prompts_; }
    void Guarded(const std::function<void()>& handler) override;

    /// Empties the edit fields of the group.
    void ClearEdits(int group);
    /// Lists both tables on the pages and shows the first entry of each.
    void RefillPages();
    /// The caption from CurrentName.
    void UpdateCaption();
    /// Asks whether unsaved changes are to be saved; true: the caller may go
    /// on. Errors of writing pass to the caller.
    bool AskSave();

    /// CurrentName := name (the previous one kept in PreviousName), caption refreshed.
    void SetCurrentFile(const std::string& name);
    /// Adds the file to the recent files.
    void AddRecentFile(const std::string& name);
    /// True while a settings database is connected.
    bool IsDbConnected() const;

    /// Makes the file current and parses it into ConfigDocument. Throws
    /// "Файл не найден!..." when it does not exist, or the read error.
    void OpenConfigFile(const std::string& path);
    /// OpenConfigFile, ReadConfiguration, SetModified(false).
    void OpenConfiguration(const std::string& path);
    /// Fills the tables from ConfigDocument and refills the pages; reports a
    /// failure in a message box. True when the tables were filled.
    bool ReadConfiguration();
    /// Commits the field being edited, writes the tables into a document tied
    /// to target (keeping what else the file holds) and saves it. Errors of
    /// writing the file pass to the caller.
    void WriteConfiguration(const std::string& target);
    /// The produced text of ConfigDocument; empty when there is none.
    std::string GetConfigText() const;

    // Menu commands.
    void miCreateNewClick();
    void miOpenClick();
    void miSaveClick();
    void miSaveAsClick();
    void miEXITClick();

    /// May the window close?
    bool FormCloseQuery();
    /// The window closes (after FormCloseQuery allowed it).
    void FormClose();

    /// Enables the load and save-by-identifier buttons of the database panel.
    void cbDBIDsChange();
    /// The database panel's controls for the connection state.
    void UpdateDbControls();

    const std::string& CurrentName() const { return currentName_; }
    const std::string& PreviousName() const { return previousName_; }
    bool Modified() const { return modified_; }
    const std::string& SettingsFileName() const { return settingsFileName_; }
    const IniDocument* ConfigDocument() const { return configDocument_.get(); }
    IncomingTable& incomingTable() { return incoming_; }
    OutgoingTable& outgoingTable() { return outgoing_; }

    TDbPanel* pDB;
    QFrame* pLine;
    TConfigEditor* editor;

    QMenu* miFile;
    QAction* miCreateNew;
    QAction* miOpen;
    QAction* miOpenDB;
    QAction* miImport;
    QAction* miFileSep3;
    QMenu* miMRU;
    QAction* miFileSep1;
    QAction* miSave;
    QAction* miSaveAs;
    QAction* miFileSep2;
    QAction* miEXIT;
    QMenu* miOps;
    QAction* miRegister;
    QAction* miRegisterRemote;
    QMenu* miHelp;
    QAction* miMiniHelp;
    QAction* N1;
    QAction* miAbout;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenu();
    void FormCreate();
    void OpenStartupConfiguration();
    std::string ProgramFolder() const;

    // Steps of other parts of the program, in their places; they are filled
    // when those parts join the window.
    void CreateDbComponents() {}
    void LoadDbHistory() {}
    void SaveDbHistory() {}
    void RebuildRecentFilesMenu() {}
    void ReleaseDbComponents() {}
    void btDBDisconnectClick() {}
    /// The start-up file named by the settings file; empty until the
    /// settings file is read.
    std::string SettingsStartupFile() const { return {}; }

    Prompts& prompts_;
    TStartOptions options_;
    IncomingTable incoming_;
    OutgoingTable outgoing_;
    std::string currentName_;
    std::string previousName_;
    bool modified_ = false;
    std::unique_ptr<IniDocument> configDocument_;
    std::string settingsFileName_;
    std::string dbInitError_;
    QString openDialogName_;  ///< the open dialog offers the name last chosen in it
};

}  // namespace ats::gui
