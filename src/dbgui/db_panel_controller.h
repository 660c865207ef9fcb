#pragma once

#include <QObject>
#include <QStyledItemDelegate>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/office_store.h"
#include "db/session.h"
#include "dbgui/db_call.h"
#include "dbgui/db_panel_host.h"
#include "dbgui/stored_text_guard.h"

class QTimer;
class QWidget;

namespace ats::gui {

class DbPanel;
class HistoryPanel;
class OfficeStateWatch;

/// Draws each office of the identifier list with the state of what is
/// stored under it.
class OfficeStateDelegate : public QStyledItemDelegate {
public:
    explicit OfficeStateDelegate(QObject* parent);
    QString displayText(const QVariant& value, const QLocale& locale) const override;
    /// The state's words for an identifier as the list shows it; empty: unknown.
    std::function<QString(const QString&)> stateOf;
};

/// How the panel's session lives.
struct DbPanelOptions {
    /// Makes the session objects; empty: the program's own. An error it
    /// raises stands for a client library that cannot be loaded.
    std::function<std::unique_ptr<db::DbSession>()> createSession;
    /// Closes a connection left idle this long, restarted by every connect.
    std::chrono::milliseconds idleTimeout{20 * 60 * 1000};
    /// How often, while connected, whether the exchange has taken the
    /// stored configurations is read.
    std::chrono::milliseconds stateRefresh{15 * 1000};
    /// How long after a store the note says the exchange has not taken it.
    std::chrono::milliseconds applyWarnAfter{60 * 1000};
};

/// The database panel's behaviour: connect, create, disconnect, the
/// identifier list, load, store, the idle close, the release check after a
/// connect, and the calls that wait on the server. It owns the session; the
/// window reaches the configuration's side through DbPanelHost.
class DbPanelController : public QObject {
public:
    DbPanelController(DbPanelHost& host, DbPanel* panel, DbPanelOptions options, QWidget* window);
    ~DbPanelController() override;

    /// Makes the session objects, fills the connection history from the
    /// settings file and shows the connection state. Without session objects
    /// the panel is hidden and the window told why: files still work.
    void Start(const std::filesystem::path& settingsFile);
    /// The window closes: the history is kept (a failure reported), the
    /// connection closed and the session freed.
    void Close();

    /// True while a settings database is connected.
    bool Connected() const;
    /// The session objects; null when they could not be created, and once closed.
    const db::DbSession* Session() const { return dbATS_.get(); }
    /// The connect string of the session; empty without one.
    std::string DatabaseName() const;
    /// The identifier box's text.
    QString Identifier() const;
    /// The load and store buttons follow the identifier box.
    void cbDBIDsChange();
    void FocusPassword();

    /// Stores the text under the identifier (CP1251) as passed (data type 2)
    /// unless that would silently overwrite what was stored there since the
    /// configuration was read, asking then (StoredTextGuard::Store); reports
    /// the outcome. True when stored.
    bool SaveToDb(const std::string& identifier, std::shared_ptr<const std::string> text);
    /// The text stored under the identifier (CP1251) for "Сравнить с копией в
    /// БД", read without marking it read for the exchange. Nothing, once the
    /// administrator was told why, when the identifier is blank, the read
    /// fails or nothing is stored under it.
    std::optional<std::string> PeekToCompare(const std::string& identifier);

    /// What the stores compare with (StoredTextGuard): another configuration
    /// is in the window, which came from none of the texts read before.
    void ForgetStored() { storedGuard_.ForgetStored(); }
    /// The texts remembered, as a whole, and their replacement (a recovered
    /// window's).
    const StoredTexts& StoredBase() const { return storedGuard_.Base(); }
    void SeedStored(StoredTexts stored) { storedGuard_.Seed(std::move(stored)); }

    /// The panel that lists the versions kept of an office; its commands and
    /// its comment come here.
    void AttachHistory(HistoryPanel* panel);
    /// "История…": shows the panel with the versions of the office in the
    /// identifier box, read anew.
    void ShowHistory();

private:
    void WireDbPanel();
    void CreateDbComponents();
    void ReleaseDbComponents();
    /// Runs a database call off the GUI thread (RunDbCall); a call the server
    /// never ended leaves its session behind and the panel disconnected.
    template <class F>
    auto WaitForDb(F call) -> decltype(call());
    void AbandonDbSession();
    void dbATSAfterConnect();
    void dbATSAfterDisconnect();
    bool CheckRelease();
    /// The panel's controls for the connection state.
    void UpdateDbControls();
    /// Connect: the history first (written even when the attach fails), then
    /// a fresh attach with the panel's parameters.
    void btDBConnectClick();
    void btDBDisconnectClick();
    /// Creates the database named by the connect string, then connects.
    void btCreateDBClick();
    /// Loads the configuration stored under the identifier box's text.
    void btLoadIDClick();
    /// Stores the configuration under the identifier box's text.
    void btSaveIDClick();
    /// Says why the identifier cannot be stored (db::IdentifierProblem), and
    /// answers true, when it cannot; false, saying nothing, when it can.
    bool RefuseIdentifier(const std::string& identifier);
    /// Lists the identifiers of transit configurations; errors are swallowed.
    void RefreshDbIds();
    /// Says, once connected, which applies of several offices wait for their
    /// confirmation or are overdue (their own process gone), and offers to
    /// put each back.
    void NoticeWaitingApplies();
    void cbDBIDsDropDown();
    /// Loads the text stored under the identifier; reports what goes wrong.
    void LoadFromDb(const std::string& identifier);
    /// The connection history from the settings file: the box's list and
    /// text and the user field (the password is never stored). Throws when
    /// the settings file exists but cannot be read.
    void LoadDbHistory();
    /// Writes the box's text, its list and the user field into the settings
    /// file. Throws (UTF-8 message) when the file cannot be written. With
    /// `beside`, the write runs beside the window (not while it closes).
    void SaveDbHistory(bool beside = false);
    /// The states read beside the window: the identifier list's marks, the
    /// mark beside the identifier box and the note on stores not yet taken.
    void ShowOfficeStates(const std::vector<db::IdentifierState>& states);
    void ShowOfficeState();
    /// Lists the versions kept under the identifier; reports a failure.
    void RefreshHistory(const std::string& identifier);
    /// The list follows a store or a load while it is shown.
    void FollowInHistory(const std::string& identifier);
    void HistoryCompareClick();
    void HistoryOpenClick();
    void HistoryRestoreClick();
    /// The comment for the next store as the version records it (CP1251);
    /// nothing, once the administrator was told why, when it cannot go.
    std::optional<std::string> StoreComment();
    /// A store or a restore recorded the comment: it is not sent again.
    void CommentRecorded(const db::StoredVersion& version);

    DbPanelHost& host_;
    DbPanel* pDB;
    DbPanelOptions options_;
    QWidget* window_;
    std::filesystem::path settingsFile_;
    std::string dbInitError_;
    std::unique_ptr<db::DbSession> dbATS_;
    QTimer* dbIdleTimer_ = nullptr;
    OfficeStateWatch* stateWatch_ = nullptr;
    OfficeStateDelegate* stateDelegate_ = nullptr;
    QTimer* stateTimer_ = nullptr;
    std::map<std::string, db::ApplyState> officeStates_;
    /// The stores the exchange has not been seen to take yet, and when.
    std::map<std::string, std::chrono::steady_clock::time_point> storedAt_;
    /// What the texts stored under the identifiers were when the
    /// configuration in the window was loaded from or stored into them.
    StoredTextGuard storedGuard_;
    HistoryPanel* history_ = nullptr;
};

template <class F>
auto DbPanelController::WaitForDb(F call) -> decltype(call()) {
    host_.BeforeDbCall();
    try {
        return RunDbCall(window_, *dbATS_, std::move(call));
    } catch (const DbCallAbandoned&) {
        AbandonDbSession();
        throw;
    }
}

}  // namespace ats::gui
