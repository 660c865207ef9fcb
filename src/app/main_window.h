#pragma once

#include <QMainWindow>
#include <QRect>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/save_guards.h"
#include "config/configuration_check.h"
#include "config/file_io.h"
#include "config/ini_document.h"
#include "config/opened_configuration.h"
#include "config/transit_model.h"
#include "db/session.h"
#include "dbgui/db_panel_host.h"
#include "editor/editor_host.h"
#include "gui/config_checks.h"
#include "registration/ats_common.h"
#include "registration/registry_works.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QUrl;

namespace ats::gui {

class Prompts;
class ConfigEditor;
class DbPanel;
class DbPanelController;
class CheckPanel;
class ComparePanel;
class HistoryPanel;
struct TargetLine;

/// Where the program was started from and with what.
struct StartOptions {
    /// The program's own full path (its folder holds the settings file and
    /// is where a bare start-up file name is looked for).
    QString programPath;
    /// The first command-line argument as the system gave it (its bytes
    /// need not be valid UTF-8), empty when there is none.
    std::string firstArgument;
    /// Tests only: makes the database session objects instead of the
    /// program's own; an error it raises stands for a client library that
    /// cannot be loaded (DbInitError).
    std::function<std::unique_ptr<db::DbSession>()> createDbSession = {};
    /// Tests only: the network mounts, computer name and registry that the
    /// registration commands use (not owned, outliving the window). Null
    /// means the program's own: the mount table, the host name and the
    /// file-backed registry whose roots the settings file names.
    const registration::NetworkDrives* networkDrives = nullptr;
    const registration::ComputerName* computerName = nullptr;
    registration::RegistryWriter* registry = nullptr;
    /// The idle time-out of the database connection, restarted by every
    /// connect (the program's is 20 minutes).
    std::chrono::milliseconds dbIdleTimeout{20 * 60 * 1000};
    /// How long changes may go without a recovery copy (the program's is 30 s).
    std::chrono::milliseconds recoveryDelay{30 * 1000};
    /// Where the recovery copies go; empty: the user's (RecoveryFolder).
    std::filesystem::path recoveryFolder = {};
    /// How often, while connected, the window reads whether the exchange has
    /// taken the stored configurations (the program's is 15 s).
    std::chrono::milliseconds stateRefresh{15 * 1000};
    /// How long after a store the status bar says the exchange has not taken it.
    std::chrono::milliseconds applyWarnAfter{60 * 1000};
};

/// The main window: the database panel, the two editing pages, the file
/// commands of the menu, their questions and the status bar, over the
/// configuration they work on (an OpenedConfiguration the window forwards
/// to). Its controls are found by their object names (`miOpen`, `cbDBIDs`,
/// `lbNamesIn`, ...).
class TfrmATSPellar : public QMainWindow, public EditorHost, public DbPanelHost {
public:
    /// Creates the window and runs its creation steps (FormCreate), which may
    /// open the start-up configuration. The window is not shown.
    TfrmATSPellar(Prompts& prompts, StartOptions options, QWidget* parent = nullptr);
    ~TfrmATSPellar() override;

    // EditorHost
    void SetModified(bool flag) override;
    void CommitCurrentEdit() override;
    void ClearPages(bool keepLists) override;
    bool EditsModified(int group) const override;
    void SetEditsModified(int group, bool flag) override;
    QWidget* FocusedControl() const override;
    Prompts& prompts() override { return prompts_; }
    void Guarded(const std::function<void()>& handler) override;

    // DbPanelHost (main_window_db.cpp)
    void BeforeDbCall() override;
    void DbTargetChanged() override;
    std::string ConfigDatabase() const override { return config_.Database(); }
    bool MayReplaceConfiguration() override;
    void LoadedFromDb(const std::string& identifier, const std::string& text) override;
    void SaveUnderIdentifier(const std::string& identifier) override;
    void ShowApplyNote(const QString& note) override;
    void CompareWithVersion(const QString& title, std::string text) override;
    void CompareVersions(const QString& titleA, std::string a, const QString& titleB,
                         std::string b) override;
    void OpenedVersion(const std::string& identifier, const std::string& text) override;

    /// Ends the window at a termination signal, asking nothing: unsaved
    /// changes are written into the recovery copy first (after a save that
    /// runs beside the window has finished), then `end` gets `code`.
    void EndOnSignal(int code, const std::function<void(int)>& end);

    // What the window holds, for reading.
    /// The configuration open in the window.
    const OpenedConfiguration& configuration() const { return config_; }
    const CurrentFile& currentFile() const { return config_.currentFile(); }
    bool Modified() const { return config_.Modified(); }
    /// True while a settings database is connected.
    bool IsDbConnected() const;
    /// The produced text of ConfigDocument; empty when there is none.
    std::string GetConfigText() const { return config_.GetConfigText(); }
    const IniDocument* ConfigDocument() const { return config_.document(); }
    const std::filesystem::path& SettingsFileName() const { return settingsFileName_; }
    /// The session objects; null when they could not be created, and once
    /// the window has closed.
    const db::DbSession* dbATS() const;
    const IncomingTable& incomingTable() const { return config_.incoming(); }
    const OutgoingTable& outgoingTable() const { return config_.outgoing(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    /// Files dragged anywhere over the window, its fields included, are the
    /// window's to open (OpenDropped).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenu();
    void FormCreate();
    void OpenStartupConfiguration();
    std::string ProgramFolder() const;

    /// Empties the edit fields of the group.
    void ClearEdits(int group);
    /// Lists both tables on the pages and shows the first entry of each.
    void RefillPages();
    /// The caption from CurrentName.
    void UpdateCaption();
    /// The status bar: where Save goes now, and the unsaved-changes mark.
    void UpdateSaveTarget();
    /// True when Save must ask for a file name first.
    bool SaveAsksForAName() const;
    /// True when `path` names the file the configuration was opened from or
    /// saved to last, in whatever spelling.
    bool IsOpenFile(const std::string& path) const;
    /// Another configuration is in the window: from the database (the
    /// connected one) or not.
    void ConfigurationReplaced(bool fromDatabase);
    /// The file dialogs start in the folder of the file last chosen.
    void RememberFolderOf(const QString& chosen);
    /// Asks whether unsaved changes are to be saved; true: the caller may go
    /// on. Errors of writing pass to the caller. "Нет" clears the unsaved
    /// mark unless `keepMarkOnNo`: a caller that may still not replace the
    /// configuration clears it once it does.
    bool AskSave(bool keepMarkOnNo = false);

    /// CurrentName := name (the previous one kept in PreviousName), caption
    /// refreshed; when the name changed, FileHost, RegistrationPath and the
    /// remote command's caption are worked out anew. The enabled states of
    /// both registration commands are set on every call.
    void SetCurrentFile(const std::string& name);
    /// Both registration commands (the sender's tag 1: remote, else local):
    /// writes the path into the registry and reports the outcome. An empty
    /// path in the remote dialog throws "Пустое имя файла!".
    void miRegisterClick(QAction* sender);

    // The settings file (main_window_settings.cpp).
    /// Adds the file (a system path) to the recent files; a path the
    /// settings file cannot hold is left out and logged.
    void AddRecentFile(const std::string& name);
    /// Rebuilds "Последние файлы" from the settings file: newest first, then a
    /// separator and "Очистить список" (tag 666); hidden while empty.
    void RebuildRecentFilesMenu();
    /// Click on an entry of "Последние файлы": the clear entry empties the
    /// list; another asks about unsaved changes as Open does, then opens its
    /// file, or tells that the file does not exist. Errors pass to the caller.
    void RecentFileClick(QAction* entry);
    /// Puts the window, its docks and page where they were left, and the
    /// file dialogs in the folder last used; a place that cannot be read is
    /// logged and the window starts as it always did.
    void RestorePlaces();
    /// Keeps those places in the settings file; a failure is logged. A place
    /// that FitOntoAScreen changed and the user left as it was is kept as it
    /// was remembered, for the screen it was made on.
    void SavePlaces();
    /// A remembered place that does not fit the screens there are now (a
    /// screen gone, another resolution or scale) is moved and shrunk onto
    /// one: the screen it was made on (`madeOn`, a screen's name and
    /// geometry) when that is still there, else the one most of it lies on,
    /// else the primary one, with the menu bar and the title above it on it.
    /// So is the window's own first place (`remembered` empty, or not
    /// `restored` because Qt gave it up) when the screen is too small for it.
    void FitOntoAScreen(const std::string& madeOn, const std::string& remembered, bool restored);
    /// `ATSFile` of `Initialization` in the settings file; empty when the
    /// file or the key is missing.
    std::string SettingsStartupFile() const;

    // The configuration and its file.
    /// Asks whether the file, left by an interrupted save, is to be
    /// restored from its whole backup, and does so; true when restored. A
    /// backup not known to be this file's (not stamped) is asked about with
    /// the start of both texts, "Нет" the default.
    bool RestoreAfterBrokenSave(const std::string& path, const SaveBackup& backup);
    /// Makes the file current and parses it into ConfigDocument. Throws
    /// "Файл не найден!..." when it does not exist, or the read error.
    /// False, with nothing changed, when the file does not look like a
    /// configuration and the user chose not to open it.
    bool OpenConfigFile(const std::string& path);
    /// OpenConfigFile, ReadConfiguration, SetModified(false).
    void OpenConfiguration(const std::string& path);
    /// Fills the tables from ConfigDocument and refills the pages; reports a
    /// failure in a message box. True when the tables were filled.
    bool ReadConfiguration();
    /// After a configuration could not be read: empty tables, pages and
    /// document, so that Save never writes the directions shown before under
    /// the name of the file that failed.
    void ClearShownConfiguration();
    /// Commits the field being edited, writes the tables into a document tied
    /// to target (keeping what else the file holds) and saves it: while
    /// connected, into the database under `identifier` (CP1251; nothing: the
    /// identifier box's text). Errors of writing the file pass to the caller.
    void WriteConfiguration(const std::string& target,
                            const std::optional<std::string>& identifier = std::nullopt);

    // Menu commands.
    void miCreateNewClick();
    void miOpenClick();
    /// Open's steps after its dialog, for the file chosen there: "Файл не
    /// найден!" for a name that names no file, else the unsaved-changes
    /// question, then the file is opened.
    void OpenChosenFile(const QString& chosen);
    /// What was dropped on the window (the links of a drag): the first local
    /// file is opened as Open opens it; with none, the drop is refused in a
    /// message that says why.
    void OpenDropped(const QList<QUrl>& urls);
    void miSaveClick();
    void miSaveAsClick();
    void miEXITClick();

    // Checks and comparisons of the configuration (main_window_checks.cpp).
    /// Adds "Проверить конфигурацию" (F7), "Сравнить с файлом…" and "Сравнить
    /// с копией в БД" to the menu.
    void BuildCheckCommands(QMenu* menu);
    /// Lists the findings of the configuration as the window holds it; the
    /// line activated goes to its direction.
    void miCheckClick();
    /// The differences from a chosen file to the configuration in the
    /// window, in the comparison panel.
    void miCompareFileClick();
    /// The differences from the text stored under the identifier box's text
    /// (read without marking it read for the exchange) to the window's, in
    /// the comparison panel.
    void miCompareDBClick();
    /// Shows page 0 (incoming) or 1 (outgoing) and its direction `slot`.
    void GoToDirection(int page, int slot);
    /// Checks the tables as they are now beside the window and shows the
    /// findings in the check panel; a check asked for while one runs follows it.
    void RunCheck();
    /// The tables changed: an open check panel checks them again once the
    /// changes pause, and an open comparison with the window compares again.
    void ScheduleCheck();
    /// Shows the differences from text `theirs` (titled `title`) to the
    /// configuration in the window in the comparison panel, which follows
    /// the window's changes from then on.
    void CompareWithWindow(const QString& caption, const QString& title, std::string theirs);
    /// The comparison panel compares its text with the window's tables as they are now.
    void CompareAgain();
    /// Before writing `result` (the tables written into `target`'s text) to
    /// `target`: asks once when the save would lose what the open
    /// configuration holds, and, for a save over the file opened or saved
    /// last, when that changed on disk. True: the save may go on.
    bool ConfirmWrite(const std::string& target, const IniDocument& result);
    /// Replaces the open document; its check starts once the document has
    /// stayed kDocumentCheckDelayMs.
    void SetDocument(std::unique_ptr<IniDocument> document);
    static constexpr int kDocumentCheckDelayMs = 250;
    /// Starts the check of the open document after `delayMs`.
    void ScheduleDocumentCheck(int delayMs);
    /// How soon a timer that found work beside the window running tries again.
    static constexpr int kBesideWindowRetryMs = 100;

    // The recovery copy (main_window_recovery.cpp).
    /// Changes were made: a copy is written within the recovery delay.
    void ScheduleRecovery();
    /// Writes the copy of the configuration as it is now, beside the window.
    void WriteRecoveryNow();
    /// The changes were saved or dropped on purpose: the copy goes.
    void DropRecovery();
    /// Offers the copies windows left when they ended without saving; true
    /// when one was restored.
    bool OfferRecovery();

    /// May the window close?
    bool FormCloseQuery();
    /// The window closes (after FormCloseQuery allowed it).
    void FormClose();

    // The settings database's steps of the window's own commands
    // (main_window_db.cpp); the panel's commands are DbPanelController's.
    /// Stores the text under the identifier as passed (data type 2); reports
    /// the outcome. True when stored.
    bool SaveToDb(const std::string& identifier, std::shared_ptr<const std::string> text);
    /// Makes the identifier current, reads the text as a configuration and
    /// clears the modified mark.
    void LoadConfigText(const std::string& identifier, const std::string& text);

    // The registration platform: the one the options name, else the
    // program's own, made when first needed.
    const registration::NetworkDrives& PlatformDrives();
    const registration::ComputerName& PlatformComputer();
    registration::RegistryWriter& PlatformRegistry();

    Prompts& prompts_;
    StartOptions options_;
    /// Its document is checked beside the window (SetDocument).
    OpenedConfiguration config_;
    std::filesystem::path settingsFileName_;
    std::unique_ptr<registration::NetworkDrives> ownDrives_;
    std::unique_ptr<registration::ComputerName> ownComputer_;
    std::unique_ptr<registration::RegistryWriter> ownRegistry_;
    SaveGuards saveGuards_;
    QString openDialogName_;  ///< the open dialog offers the name last chosen in it
    QString lastFolder_;      ///< the folder of the file last chosen in a file dialog
    /// The remembered place FitOntoAScreen changed, and where it put the window.
    struct FittedPlace {
        std::string geometry;  ///< as remembered (Base64)
        std::string screen;    ///< the screen it was made on
        QRect fitted;
    };
    std::optional<FittedPlace> fittedPlace_;
    std::filesystem::path recoveryFile_;
    QTimer* recoveryTimer_ = nullptr;
    /// The copy being written; the next write or the removal waits for it.
    std::future<void> recoveryWrite_;
    QLabel* lApplyNote_ = nullptr;
    QLabel* lSaveTarget_ = nullptr;
    QLabel* lModified_ = nullptr;
    CheckPanel* checkPanel_ = nullptr;
    QTimer* checkTimer_ = nullptr;
    /// The check running beside the window, waited for on destruction.
    std::future<void> checkRun_;
    /// Counts the checks asked for: only the newest one's findings are shown.
    int checkGeneration_ = 0;
    bool checkPending_ = false;
    ComparePanel* comparePanel_ = nullptr;
    QTimer* compareTimer_ = nullptr;

    // Controls the window's code goes back to; the others are found by name.
    DbPanel* pDB = nullptr;
    DbPanelController* db_ = nullptr;
    ConfigEditor* editor_ = nullptr;
    QMenu* miMRU = nullptr;
    QAction* miSave = nullptr;
    QAction* miRegister = nullptr;
    QAction* miRegisterRemote = nullptr;
    QAction* miCompareDB = nullptr;
    QAction* miHistory = nullptr;
    HistoryPanel* historyPanel_ = nullptr;
    /// Where the comparison panel's lines go for a comparison with the window.
    std::function<void(int page, int slot)> windowGoTo_;
};

}  // namespace ats::gui
