// The database panel's behaviour: the session objects, the panel's commands
// and states, the release check after a connect, and the configurations
// stored by office identifier as far as the panel goes with them.

#include "dbgui/db_panel_controller.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "config/cp1251.h"
#include "db/office_apply.h"
#include "db/store_note.h"
#include "db/update_run.h"
#include "dbgui/db_panel.h"
#include "dbgui/db_update_wizard.h"
#include "dbgui/history_panel.h"
#include "dbgui/office_state_watch.h"
#include "gui/beside_window.h"
#include "gui/error_report.h"
#include "gui/prompts.h"
#include "gui/text_codec.h"
#include "settings/app_settings.h"

namespace ats::gui {
namespace {

const char* const kStoreCaption = "Сохранение настроек";

/// Consumes Enter (key and character together, as Qt delivers them) on the
/// controls it watches and runs the command instead, so the fields never see it.
class EnterKeyFilter : public QObject {
public:
    EnterKeyFilter(QObject* parent, std::function<void()> onEnter)
        : QObject(parent), onEnter_(std::move(onEnter)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                onEnter_();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onEnter_;
};

void watchEnter(EnterKeyFilter* filter, QWidget* control) {
    control->installEventFilter(filter);
    // An editable combo box hands its keys on to its line edit.
    if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit())
        combo->lineEdit()->installEventFilter(filter);
}

MessageRequest ownedByActiveWindow(MessageRequest request) {
    request.owner = QApplication::activeWindow();
    return request;
}

/// The release check's messages and the wizard, over the window's prompts.
class ReleaseCheckPrompts : public db::ReleaseCheckUi {
public:
    ReleaseCheckPrompts(db::DbSession& session, Prompts& prompts)
        : session_(session), prompts_(prompts) {}

    void databaseTooNew() override {
        prompts_.message(ownedByActiveWindow(
            {kAppTitle, FromUtf8(db::kDatabaseTooNewMessage), PromptIcon::Error, Ok, Ok}));
    }

    bool confirmUpdate(int from, int to) override {
        // Said before the consent: afterwards the programs that require the
        // present release refuse the database.
        const std::string warning = db::RefusedAfterUpdateWarning(from, to);
        const QString text =
            QString::fromUtf8(
                "ВНИМАНИЕ!\r\n\r\nДля дальнейшей работы необходимо обновить "
                "версию БД с %1 на %2.\r\n\r\n%3Обновить?")
                .arg(from)
                .arg(to)
                .arg(warning.empty() ? QString() : QString::fromStdString(warning) + "\r\n\r\n");
        return prompts_.message(ownedByActiveWindow(
                   {kAppTitle, text, PromptIcon::Warning, Yes | No | Cancel, NoButton})) == Yes;
    }

    bool runUpdate(int from, int to) override {
        return RunDbUpdateWizard(session_, prompts_, from, to, QApplication::activeWindow());
    }

private:
    db::DbSession& session_;
    Prompts& prompts_;
};

}  // namespace

DbPanelController::DbPanelController(DbPanelHost& host, DbPanel* panel, DbPanelOptions options,
                                     QWidget* window)
    : QObject(window), host_(host), pDB(panel), options_(std::move(options)), window_(window) {
    WireDbPanel();
}

DbPanelController::~DbPanelController() = default;

void DbPanelController::Start(const std::filesystem::path& settingsFile) {
    settingsFile_ = settingsFile;
    try {
        CreateDbComponents();
    } catch (const std::exception& e) {
        dbInitError_ = e.what();
    }
    // A settings file that cannot be read is reported; creation goes on.
    host_.Guarded([this] { LoadDbHistory(); });
    UpdateDbControls();
}

void DbPanelController::Close() {
    // The window closes even when the history cannot be written: the error is
    // reported here, once, and the connection is still closed and freed.
    host_.Guarded([this] { SaveDbHistory(); });
    if (pDB->btDBDisconnect->isEnabled()) btDBDisconnectClick();
    ReleaseDbComponents();
}

std::string DbPanelController::DatabaseName() const {
    return dbATS_ ? dbATS_->databaseName() : std::string();
}

QString DbPanelController::Identifier() const {
    return pDB->cbDBIDs->currentText();
}

void DbPanelController::FocusPassword() {
    pDB->edDBPass->setFocus();
}

std::optional<std::string> DbPanelController::PeekToCompare(const std::string& identifier) {
    if (db::IsBlankIdentifier(identifier)) {
        host_.prompts().message({QString::fromUtf8("Проверка конфигурации"),
                                 QString::fromUtf8(db::kBlankIdentifierMessage), PromptIcon::Error,
                                 Ok, Ok});
        return std::nullopt;
    }
    std::optional<std::string> stored;
    try {
        // Read from the table: a comparison must not mark the row as read
        // for the exchange.
        if (Connected())
            stored = WaitForDb([session = dbATS_.get(), identifier] {
                return db::OfficeStore(*session).peek(identifier);
            });
    } catch (const std::exception& e) {
        host_.prompts().message(
            {kAppTitle,
             QString::fromUtf8("Ошибка при чтении настроек:\r\n\r\n%1").arg(ExceptionText(e)),
             PromptIcon::Error, Ok, Ok});
        return std::nullopt;
    }
    if (!stored) {
        host_.prompts().message({QString::fromUtf8("Сравнение с копией в БД"),
                                 FromUtf8(db::SettingsNotFoundMessage(cp1251::ToUtf8(identifier))),
                                 PromptIcon::Error, Ok, Ok});
        return std::nullopt;
    }
    return stored;
}

void DbPanelController::LoadDbHistory() {
    const settings::DbHistory history = settings::LoadDbHistory(settingsFile_);
    QComboBox* box = pDB->cbDBConnectString;
    box->clear();
    for (const std::string& item : history.list) box->addItem(FromSystem(item));
    // Filling the list must not pick an entry: the box shows DB0 or nothing.
    box->setCurrentIndex(-1);
    box->setEditText(FromSystem(history.text));
    // A long path shows where it starts, its folder, rather than its end.
    if (box->lineEdit() != nullptr) box->lineEdit()->setCursorPosition(0);
    pDB->edDBUser->setText(FromSystem(history.user));
}

void DbPanelController::SaveDbHistory(bool beside) {
    const QComboBox* box = pDB->cbDBConnectString;
    settings::DbHistory history;
    history.user = ToSystem(pDB->edDBUser->text());
    history.text = ToSystem(box->currentText());
    for (int i = 0; i < box->count(); ++i) history.list.push_back(ToSystem(box->itemText(i)));
    if (!beside) {
        settings::SaveDbHistory(settingsFile_, history);
        return;
    }
    // The settings file is written and synced beside the window: on a busy
    // disk its sync alone held the window for half a second at every connect.
    RunBesideWindow(pDB, QString::fromUtf8("Запись настроек…"),
                    [&] { settings::SaveDbHistory(settingsFile_, history); });
}

void DbPanelController::WireDbPanel() {
    auto click = [this](QAbstractButton* button, void (DbPanelController::*handler)()) {
        connect(button, &QAbstractButton::clicked, this,
                [this, handler] { host_.Guarded([this, handler] { (this->*handler)(); }); });
    };
    click(pDB->btDBConnect, &DbPanelController::btDBConnectClick);
    click(pDB->btDBDisconnect, &DbPanelController::btDBDisconnectClick);
    click(pDB->btCreateDB, &DbPanelController::btCreateDBClick);
    click(pDB->btLoadID, &DbPanelController::btLoadIDClick);
    click(pDB->btSaveID, &DbPanelController::btSaveIDClick);
    click(pDB->btHistoryID, &DbPanelController::ShowHistory);
    connect(pDB->cbDBIDs, &QComboBox::editTextChanged, this,
            [this] { host_.Guarded([this] { cbDBIDsChange(); }); });
    pDB->cbDBIDs->setOnDropDown([this] { host_.Guarded([this] { cbDBIDsDropDown(); }); });

    auto* connectOnEnter =
        new EnterKeyFilter(this, [this] { host_.Guarded([this] { btDBConnectClick(); }); });
    for (QWidget* w : {static_cast<QWidget*>(pDB->cbDBConnectString),
                       static_cast<QWidget*>(pDB->edDBUser), static_cast<QWidget*>(pDB->edDBPass)})
        watchEnter(connectOnEnter, w);
    watchEnter(new EnterKeyFilter(this, [this] { host_.Guarded([this] { btLoadIDClick(); }); }),
               pDB->cbDBIDs);
}

void DbPanelController::CreateDbComponents() {
    std::unique_ptr<db::DbSession> session =
        options_.createSession ? options_.createSession() : std::make_unique<db::DbSession>();
    // The after-connect steps run once the attach is back on the GUI thread
    // (btDBConnectClick); a close may happen inside a call running off it (a
    // lost link), and the panel is updated on the GUI thread before the
    // call's error arrives.
    session->setAfterDisconnect(
        [this] { OnGuiThread(window_, [this] { dbATSAfterDisconnect(); }); });
    if (stateWatch_ == nullptr) {
        auto make = options_.createSession;
        stateWatch_ = new OfficeStateWatch(
            [make] { return make ? make() : std::make_unique<db::DbSession>(); }, this);
        stateWatch_->onStates = [this](const std::vector<db::IdentifierState>& states) {
            host_.Guarded([this, &states] { ShowOfficeStates(states); });
        };
        stateTimer_ = new QTimer(this);
        connect(stateTimer_, &QTimer::timeout, this, [this] { stateWatch_->Refresh(); });
    }
    if (dbIdleTimer_ == nullptr) {
        dbIdleTimer_ = new QTimer(this);
        connect(dbIdleTimer_, &QTimer::timeout, this, [this] {
            // An idle connection is closed, and a close may wait on the server.
            if (dbATS_ && !DbCallRunning() && !BesideWindowRunning() && dbATS_->connected())
                host_.Guarded(
                    [this] { WaitForDb([session = dbATS_.get()] { session->idleTick(); }); });
        });
    }
    dbATS_ = std::move(session);
}

void DbPanelController::AbandonDbSession() {
    // A call the server never ended still holds the session: it is left to
    // that call for the rest of the program, and the panel gets a new one.
    // Never destroyed, not even at exit: the call may still be using it then.
    static auto* abandoned = new std::vector<std::unique_ptr<db::DbSession>>();
    dbATS_->setAfterDisconnect({});
    abandoned->push_back(std::move(dbATS_));
    CreateDbComponents();
    dbATSAfterDisconnect();
}

void DbPanelController::ReleaseDbComponents() {
    if (dbIdleTimer_ != nullptr) dbIdleTimer_->stop();
    dbATS_.reset();
}

bool DbPanelController::Connected() const {
    return dbATS_ && dbATS_->connected();
}

void DbPanelController::btDBConnectClick() {
    if (!dbATS_) return;
    QComboBox* history = pDB->cbDBConnectString;
    const QString t = history->currentText();
    for (int i = history->findText(t, Qt::MatchFixedString); i >= 0;
         i = history->findText(t, Qt::MatchFixedString))
        history->removeItem(i);
    history->insertItem(0, t);
    history->setCurrentIndex(0);
    // Before the attempt, so that a failed one is remembered too; a failure
    // to write ends the command here.
    SaveDbHistory(true);
    if (dbATS_->connected()) btDBDisconnectClick();
    dbIdleTimer_->start(options_.idleTimeout);
    dbATS_->setConnectTimeout(settings::ReadConnectTimeout(settingsFile_));
    const std::string name = ToSystem(t);
    const std::string user = ToSystem(pDB->edDBUser->text());
    const std::string password = ToSystem(pDB->edDBPass->text());
    try {
        WaitForDb([session = dbATS_.get(), name, user, password] {
            session->connect(name, user, password);
        });
    } catch (const std::exception& e) {
        host_.prompts().message(
            {kAppTitle,
             QString::fromUtf8("Ошибка при подключении к БД:\r\n\r\n%1").arg(ExceptionText(e)),
             PromptIcon::Error, Ok, Ok});
        return;
    }
    dbATSAfterConnect();
}

void DbPanelController::btDBDisconnectClick() {
    if (dbATS_) WaitForDb([session = dbATS_.get()] { session->disconnect(); });
}

bool DbPanelController::CheckRelease() {
    const int release = WaitForDb([session = dbATS_.get()] { return db::ReadDbRelease(*session); });
    ReleaseCheckPrompts ui(*dbATS_, host_.prompts());
    try {
        return db::CheckDbRelease(release, ui);
    } catch (const DbCallAbandoned&) {
        AbandonDbSession();
        throw;
    }
}

namespace {

const char* const kApplyCaption = "Применение настроек";
// The engine's "no permission for ... access".
constexpr long kIscNoPrivilege = 335544352;

// Who puts an apply back from the window, for the versions it makes.
db::StoreNote windowNote(int applyId) {
    return db::NoteOfThisProcess(
        cp1251::FromUtf8("возврат применения " + std::to_string(applyId) + " из окна"));
}

QString officeList(const std::vector<db::AppliedOffice>& offices) {
    QStringList names;
    for (const db::AppliedOffice& o : offices) names << ToQt(o.identifier);
    return names.join(QStringLiteral(", "));
}

}  // namespace

void DbPanelController::NoticeWaitingApplies() {
    if (!dbATS_ || !dbATS_->connected()) return;
    std::vector<db::ApplyRecord> waiting;
    try {
        waiting =
            WaitForDb([session = dbATS_.get()] { return db::OfficeApply(*session).waiting(); });
    } catch (const db::FbError& e) {
        // A user who may not read the applies (the exchange's own, with
        // nothing but EXECUTE on its procedures) could not put one back
        // either: there is nothing to offer, and no error to show on every
        // connect.
        if (std::find(e.codes().begin(), e.codes().end(), kIscNoPrivilege) != e.codes().end())
            return;
        throw;
    }
    for (const db::ApplyRecord& r : waiting) {
        const QString when = QString::fromStdString(r.deadline).replace(QLatin1Char('T'), ' ');
        const QString state = r.overdue
                                  ? QString::fromUtf8(
                                        "срок его подтверждения истёк %1, а вернуть его было "
                                        "некому")
                                        .arg(when)
                                  : QString::fromUtf8("оно ожидает подтверждения до %1").arg(when);
        const QString text = QString::fromUtf8(
                                 "В БД есть применение %1 нескольких настроек (%2): %3.\r\n\r\n"
                                 "Вернуть каждым из них версию, которая была до применения?")
                                 .arg(r.id)
                                 .arg(officeList(r.offices), state);
        if (host_.prompts().message({QString::fromUtf8(kApplyCaption), text,
                                     r.overdue ? PromptIcon::Warning : PromptIcon::Question,
                                     Yes | No, No}) != Yes)
            continue;
        const int id = r.id;
        const db::PutBackOutcome back = WaitForDb([session = dbATS_.get(), id] {
            return db::OfficeApply(*session).putBack(id, windowNote(id));
        });
        QString result;
        switch (back.kind) {
            case db::PutBackOutcome::Kind::PutBack:
                result = QString::fromUtf8("Применение %1 возвращено.").arg(id);
                if (!back.leftAlone.empty()) {
                    QStringList names;
                    for (const db::MovedOffice& m : back.leftAlone) names << ToQt(m.identifier);
                    result += QString::fromUtf8(
                                  "\r\n\r\nНастройки %1 сохранены снова после применения и "
                                  "оставлены как есть.")
                                  .arg(names.join(QStringLiteral(", ")));
                }
                break;
            case db::PutBackOutcome::Kind::NotWaiting:
                result = back.state == db::kApplyConfirmed
                             ? QString::fromUtf8("Применение %1 уже подтверждено.").arg(id)
                             : QString::fromUtf8("Применение %1 уже возвращено.").arg(id);
                break;
            case db::PutBackOutcome::Kind::Missing:
                result = QString::fromUtf8("Применения %1 в БД уже нет.").arg(id);
                break;
            case db::PutBackOutcome::Kind::Conflict:
                result = QString::fromUtf8(
                             "Применение %1 или его настройки в этот же момент держит другой "
                             "сеанс; ничего не изменено.")
                             .arg(id);
                break;
        }
        host_.prompts().message(
            {QString::fromUtf8(kApplyCaption), result,
             back.kind == db::PutBackOutcome::Kind::PutBack && back.leftAlone.empty()
                 ? PromptIcon::Information
                 : PromptIcon::Warning,
             Ok, Ok});
    }
    if (!waiting.empty()) RefreshDbIds();
}

void DbPanelController::dbATSAfterConnect() {
    // Runs inside the attach; what fails here is no connect error.
    host_.Guarded([this] {
        if (!CheckRelease()) {
            btDBDisconnectClick();
            return;
        }
        UpdateDbControls();
        // An office of another database is no target here: a save must not
        // replace the office of the same name in this one by chance.
        if (host_.ConfigDatabase() != dbATS_->databaseName()) pDB->cbDBIDs->setEditText(QString());
        RefreshDbIds();
        if (pDB->cbDBIDs->isEnabled()) pDB->cbDBIDs->setFocus();
        host_.DbTargetChanged();
        // An apply put back here is in the history listed next.
        NoticeWaitingApplies();
        // A history left open lists the office in the box once more.
        if (history_ != nullptr) {
            const std::string identifier = ToCp(pDB->cbDBIDs->currentText());
            if (history_->isVisible() && !db::IsBlankIdentifier(identifier))
                RefreshHistory(identifier);
            else
                history_->ShowNote(
                    QString::fromUtf8("Версии настроек офиса из «ИД» показывает «История…»."));
        }
        // What the exchange has taken is read beside the window from now on.
        stateWatch_->Start(dbATS_->databaseName(), ToSystem(pDB->edDBUser->text()),
                           ToSystem(pDB->edDBPass->text()),
                           settings::ReadConnectTimeout(settingsFile_));
        stateWatch_->Refresh();
        stateTimer_->start(options_.stateRefresh);
    });
}

void DbPanelController::dbATSAfterDisconnect() {
    if (dbIdleTimer_ != nullptr) dbIdleTimer_->stop();
    if (stateWatch_ != nullptr) {
        stateWatch_->Stop();
        stateTimer_->stop();
        officeStates_.clear();
        storedAt_.clear();
        ShowOfficeState();
    }
    if (history_ != nullptr) history_->ShowNote(QString::fromUtf8("Нет подключения к БД."));
    UpdateDbControls();
    host_.DbTargetChanged();
}

void DbPanelController::UpdateDbControls() {
    if (!dbATS_) {
        for (QWidget* w : pDB->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            w->setEnabled(false);
        pDB->hide();
        host_.prompts().message(
            {kAppTitle,
             QString::fromUtf8("Ошибка инициализации поддержки работы с БД: \"%1\"\r\n\r\nПри "
                               "работе будут доступны только операции с файлами.")
                 .arg(FromUtf8(dbInitError_)),
             PromptIcon::Error, Ok, Ok});
        return;
    }
    pDB->ShowConnectionState(Connected());
    cbDBIDsChange();
}

void DbPanelController::cbDBIDsChange() {
    QComboBox* ids = pDB->cbDBIDs;
    const bool enabled = ids->isEnabled();
    const QString id = ids->currentText();
    pDB->btLoadID->setEnabled(enabled && ids->findText(id, Qt::MatchFixedString) >= 0);
    pDB->btSaveID->setEnabled(enabled && !id.isEmpty());
    pDB->btHistoryID->setEnabled(enabled && !id.isEmpty());
    host_.DbTargetChanged();
    ShowOfficeState();
}

void DbPanelController::RefreshDbIds() {
    QComboBox* ids = pDB->cbDBIDs;
    const QString remembered = ids->currentText();
    ids->clear();
    try {
        if (Connected()) {
            auto got = std::make_shared<std::vector<std::string>>();
            try {
                WaitForDb([session = dbATS_.get(), got] {
                    db::OfficeStore(*session).list(
                        db::kTransitDataType, [got](const std::string& id) { got->push_back(id); });
                });
            } catch (...) {
                // The list is a convenience: it keeps what it got, without a message.
            }
            for (const std::string& id : *got) ids->addItem(ToQt(id));
        }
    } catch (...) {
    }
    // The first item added to an empty list becomes current; the field shows
    // the remembered text again, as the entry it matches when there is one.
    const int match = ids->findText(remembered, Qt::MatchFixedString);
    ids->setCurrentIndex(match);
    if (match < 0) ids->setEditText(remembered);
    cbDBIDsChange();
    ShowOfficeState();
}

OfficeStateDelegate::OfficeStateDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QString OfficeStateDelegate::displayText(const QVariant& value, const QLocale& locale) const {
    const QString id = QStyledItemDelegate::displayText(value, locale);
    const QString state = stateOf ? stateOf(id) : QString();
    return state.isEmpty() ? id : id + QStringLiteral("   — ") + state;
}

void DbPanelController::ShowOfficeStates(const std::vector<db::IdentifierState>& states) {
    officeStates_.clear();
    for (const db::IdentifierState& s : states) officeStates_[s.identifier] = s.state;
    ShowOfficeState();
}

void DbPanelController::ShowOfficeState() {
    const QString pending = QString::fromUtf8("ожидает применения");
    const QString applied = QString::fromUtf8("применено");
    auto stateText = [this, pending, applied](const std::string& id) -> QString {
        const auto it = officeStates_.find(id);
        if (it == officeStates_.end()) return {};
        return it->second == db::ApplyState::Pending ? pending : applied;
    };
    // The list names each office with its state as it draws it: its items
    // stay as they are, or the text being typed would give way to the
    // current item's.
    QComboBox* ids = pDB->cbDBIDs;
    if (stateDelegate_ == nullptr) {
        stateDelegate_ = new OfficeStateDelegate(ids->view());
        ids->view()->setItemDelegate(stateDelegate_);
    }
    stateDelegate_->stateOf = [this, stateText](const QString& id) {
        try {
            return stateText(ToCp(id));
        } catch (const std::exception&) {
            return QString();
        }
    };
    ids->view()->viewport()->update();
    std::string current;
    try {
        current = ToCp(ids->currentText());
    } catch (const std::exception&) {
        // A character no identifier can hold: no office has a state.
    }
    const QString shown = stateText(current);
    pDB->lDBIDState->setText(shown);
    QPalette p = pDB->lDBIDState->palette();
    p.setColor(QPalette::WindowText,
               shown == pending ? QColor(0xb0, 0x60, 0x00) : QColor(0x20, 0x80, 0x00));
    pDB->lDBIDState->setPalette(p);
    // A store the exchange has not taken for a while is said in the status
    // bar, where it does not stop the work.
    QStringList late;
    const auto now = std::chrono::steady_clock::now();
    for (auto it = storedAt_.begin(); it != storedAt_.end();) {
        const auto state = officeStates_.find(it->first);
        if (state != officeStates_.end() && state->second == db::ApplyState::Applied) {
            it = storedAt_.erase(it);
            continue;
        }
        if (state != officeStates_.end() && now - it->second >= options_.applyWarnAfter)
            late << QString::fromUtf8("«%1»").arg(ToQt(it->first));
        ++it;
    }
    host_.ShowApplyNote(late.isEmpty() ? QString()
                                       : QString::fromUtf8("АТС ещё не применила сохранённые "
                                                           "настройки %1")
                                             .arg(late.join(QStringLiteral(", "))));
}

void DbPanelController::cbDBIDsDropDown() {
    RefreshDbIds();
}

void DbPanelController::btLoadIDClick() {
    if (!pDB->btLoadID->isEnabled()) return;
    if (!host_.MayReplaceConfiguration()) return;
    pDB->cbDBIDs->hidePopup();
    LoadFromDb(ToCp(pDB->cbDBIDs->currentText()));
}

void DbPanelController::LoadFromDb(const std::string& identifier) {
    if (!Connected()) return;
    try {
        const std::optional<std::string> text = WaitForDb([session = dbATS_.get(), identifier] {
            return db::OfficeStore(*session).load(identifier);
        });
        if (!text) {
            host_.prompts().message(
                {QString::fromUtf8("Открытие настроек"),
                 FromUtf8(db::SettingsNotFoundMessage(cp1251::ToUtf8(identifier))),
                 PromptIcon::Error, Ok, Ok});
            return;
        }
        const std::string database = dbATS_->databaseName();
        host_.LoadedFromDb(identifier, *text);
        // After the configuration was replaced, which forgets the texts read before.
        storedGuard_.RememberStored(database, identifier, *text);
        stateWatch_->Refresh();
        FollowInHistory(identifier);
    } catch (const std::exception& e) {
        host_.prompts().message(
            {kAppTitle,
             QString::fromUtf8("Ошибка при загрузке настроек:\r\n\r\n%1").arg(ExceptionText(e)),
             PromptIcon::Error, Ok, Ok});
    }
}

bool DbPanelController::RefuseIdentifier(const std::string& identifier) {
    const std::optional<std::string> problem = db::IdentifierProblem(identifier);
    if (!problem) return false;
    host_.prompts().message(
        {QString::fromUtf8(kStoreCaption), FromUtf8(*problem), PromptIcon::Error, Ok, Ok});
    return true;
}

void DbPanelController::btSaveIDClick() {
    // Refused here, before anything changes (the configuration's name
    // included), when the identifier cannot be stored. A blank one goes on to
    // the store, which says so as it always has.
    const std::string identifier = ToCp(pDB->cbDBIDs->currentText());
    if (!db::IsBlankIdentifier(identifier) && RefuseIdentifier(identifier)) return;
    host_.SaveUnderIdentifier(identifier);
}

bool DbPanelController::SaveToDb(const std::string& identifier,
                                 std::shared_ptr<const std::string> text) {
    // Every save while connected comes here: Save and Save As too.
    if (RefuseIdentifier(identifier)) return false;
    if (!Connected()) return false;
    const std::optional<std::string> comment = StoreComment();
    if (!comment) return false;
    db::StoredVersion version;
    try {
        // The check and the store go off the GUI thread; the question between
        // them stays on it.
        const auto runDb = [this](std::function<void()> call) { WaitForDb(std::move(call)); };
        if (!storedGuard_.Store(*dbATS_, runDb, dbATS_->databaseName(), identifier, std::move(text),
                                host_.prompts(), db::NoteOfThisProcess(*comment), &version))
            return false;
    } catch (const std::exception& e) {
        host_.prompts().message(
            {kAppTitle,
             QString::fromUtf8("Ошибка при сохранении настроек:\r\n\r\n%1").arg(ExceptionText(e)),
             PromptIcon::Error, Ok, Ok});
        return false;
    }
    QString stored = QString::fromUtf8("Настройки с идентификатором \"%1\" сохранены успешно.")
                         .arg(ToQt(identifier));
    // The same text as the latest version's makes none: a comment typed for
    // it was recorded nowhere and waits for the next store.
    if (version.number && !version.created)
        stored +=
            QString::fromUtf8("\r\n\r\nТекст совпадает с версией %1: новая версия не создана%2.")
                .arg(*version.number)
                .arg(comment->empty() ? QString() : QString::fromUtf8(", комментарий не записан"));
    // The comment may have been typed long before, in a panel closed since:
    // the store says what it recorded.
    else if (version.number && !comment->empty())
        stored += QString::fromUtf8("\r\n\r\nВерсия %1 записана с комментарием «%2».")
                      .arg(*version.number)
                      .arg(ToQt(*comment));
    host_.prompts().message(
        {QString::fromUtf8(kStoreCaption), stored, PromptIcon::Information, Ok, Ok});
    CommentRecorded(version);
    RefreshDbIds();
    // Stored, and pending until the exchange takes it.
    officeStates_[identifier] = db::ApplyState::Pending;
    storedAt_[identifier] = std::chrono::steady_clock::now();
    ShowOfficeState();
    stateWatch_->Refresh();
    QTimer::singleShot(options_.applyWarnAfter + std::chrono::milliseconds(100), this,
                       [this] { stateWatch_->Refresh(); });
    FollowInHistory(identifier);
    return true;
}

void DbPanelController::btCreateDBClick() {
    if (!dbATS_) return;
    if (dbATS_->connected()) btDBDisconnectClick();
    const QString name = pDB->cbDBConnectString->currentText();
    const std::string user = ToSystem(pDB->edDBUser->text());
    const std::string password = ToSystem(pDB->edDBPass->text());
    try {
        WaitForDb([session = dbATS_.get(), name = ToSystem(name), user, password] {
            session->create(name, user, password);
        });
    } catch (const std::exception& e) {
        host_.prompts().message({kAppTitle,
                                 QString::fromUtf8("Ошибка при создании БД '%1':\r\n\r\n%2")
                                     .arg(name, ExceptionText(e)),
                                 PromptIcon::Error, Ok, Ok});
        return;
    }
    host_.prompts().message({kAppTitle,
                             QString::fromUtf8("Создание БД '%1' прошло успешно.").arg(name),
                             PromptIcon::Information, Ok, Ok});
    // The attachment the creation left open is closed by the connect, whose
    // release check then offers to build the whole schema.
    btDBConnectClick();
}

}  // namespace ats::gui
