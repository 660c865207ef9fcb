// The versions the settings database keeps of an office, as the database
// panel lists, compares, opens and restores them, and the comment that goes
// with the next store. Every engine call runs off the window's thread
// (WaitForDb).

#include <QComboBox>
#include <QToolButton>
#include <utility>

#include "config/cp1251.h"
#include "db/office_history.h"
#include "db/store_note.h"
#include "dbgui/db_panel.h"
#include "dbgui/db_panel_controller.h"
#include "dbgui/history_panel.h"
#include "dbgui/office_state_watch.h"
#include "gui/error_report.h"
#include "gui/prompts.h"
#include "gui/text_codec.h"

namespace ats::gui {
namespace {

const char* const kHistoryCaption = "История настроек";

// The identifier is filled in last, so a "%1" inside it is not taken for a place marker. Number 3
// and identifier "A" give «Версия 3 настроек «A»».
QString versionTitle(int number, const std::string& identifier) {
    return QString::fromUtf8("Версия %1 настроек «%2»").arg(number).arg(ToQt(identifier));
}

/// Reads one version's text; a version without one (pruned meanwhile, or a
/// deletion) is refused in words.
std::string versionText(db::DbSession& session, const std::string& identifier, int number) {
    // Called inside the WaitForDb callbacks below. The refusal it throws is a std::exception like
    // any read error, so the click handlers show both through one catch.
    db::VersionText version = db::OfficeHistory(session).text(identifier, number);
    // A kind that is neither Text nor Deleted is reported as a version no longer in the database.
    if (version.kind != db::VersionText::Kind::Text)
        throw std::runtime_error(
            (QString::fromUtf8("Версия %1 настроек «%2» не хранит текста настроек: ")
                 .arg(number)
                 .arg(ToQt(identifier)) +
             (version.kind == db::VersionText::Kind::Deleted
                  ? QString::fromUtf8("она записывает удаление настроек.")
                  : QString::fromUtf8("её больше нет в БД.")))
                .toStdString());
    // The text is a member of a local, which a plain return would copy; the move hands the buffer
    // over.
    return std::move(version.text);
}

}  // namespace

// Keeps the pointer and fills the panel's four callbacks. The other methods here test history_ for
// null, so the controller also works with no panel attached.
void DbPanelController::AttachHistory(HistoryPanel* panel) {
    history_ = panel;
    // Turns a click method into a callback that runs under the host's error report. The inner
    // lambdas copy the member pointer, because they outlive this call.
    auto guarded = [this](void (DbPanelController::*handler)()) {
        return [this, handler] { host_.Guarded([this, handler] { (this->*handler)(); }); };
    };
    history_->onCompare = guarded(&DbPanelController::HistoryCompareClick);
    history_->onOpen = guarded(&DbPanelController::HistoryOpenClick);
    history_->onRestore = guarded(&DbPanelController::HistoryRestoreClick);
    // Asks the panel for its identifier at the moment of the click. After a ShowNote it is empty
    // and no read is made.
    history_->onRefresh = [this] {
        host_.Guarded([this] {
            if (!history_->identifier().empty()) RefreshHistory(history_->identifier());
        });
    };
    history_->ShowNote(Connected() ? QString() : QString::fromUtf8("Нет подключения к БД."));
}

// Takes the office from the identifier box, converted by ToCp. A blank one is refused before the
// panel is shown, so what the panel held stays as it was.
void DbPanelController::ShowHistory() {
    if (history_ == nullptr || !Connected()) return;
    const std::string identifier = ToCp(pDB->cbDBIDs->currentText());
    if (db::IsBlankIdentifier(identifier)) {
        host_.prompts().message({QString::fromUtf8(kHistoryCaption),
                                 QString::fromUtf8(db::kBlankIdentifierMessage), PromptIcon::Error,
                                 Ok, Ok});
        return;
    }
    // Shown before the read, so that the list, or the note on a failure, lands in a panel already
    // in view.
    history_->show();
    history_->raise();
    RefreshHistory(identifier);
}

// Ends in ShowVersions or in ShowNote, so a failed read never leaves the rows of an earlier one on
// display. Standard exceptions are reported here and do not reach the caller.
void DbPanelController::RefreshHistory(const std::string& identifier) {
    if (history_ == nullptr) return;
    if (!Connected()) {
        history_->ShowNote(QString::fromUtf8("Нет подключения к БД."));
        return;
    }
    try {
        // The callback has its own copy of the identifier, as it runs on another thread and must
        // not depend on the caller's string.
        std::vector<db::OfficeVersion> versions = WaitForDb([session = dbATS_.get(), identifier] {
            return db::OfficeHistory(*session).versions(identifier);
        });
        history_->ShowVersions(identifier, versions);
    } catch (const std::exception& e) {
        history_->ShowNote(
            QString::fromUtf8("Версии настроек «%1» не прочитаны.").arg(ToQt(identifier)));
        host_.prompts().message({kAppTitle,
                                 QString::fromUtf8("Ошибка при чтении истории настроек:\r\n\r\n%1")
                                     .arg(ExceptionText(e)),
                                 PromptIcon::Error, Ok, Ok});
    }
}

// A hidden panel is left alone, which spares the database a read; ShowHistory reads the list
// afresh when it is opened.
void DbPanelController::FollowInHistory(const std::string& identifier) {
    if (history_ != nullptr && history_->isVisible()) RefreshHistory(identifier);
}

void DbPanelController::HistoryCompareClick() {
    if (history_ == nullptr || !Connected()) return;
    // Deletions are already left out and the numbers ascend: choosing 7 and then 3 gives {3, 7}.
    // CompareVersions relies on this, since its A is the older text.
    const std::vector<int> chosen = history_->selectedVersions();
    if (chosen.empty() || chosen.size() > 2) return;
    const std::string identifier = history_->identifier();
    std::vector<std::string> texts;
    try {
        // Both texts are read in one call, and a refusal of either ends the comparison before the
        // host hears of it.
        texts = WaitForDb([session = dbATS_.get(), identifier, chosen] {
            std::vector<std::string> read;
            for (const int number : chosen)
                read.push_back(versionText(*session, identifier, number));
            return read;
        });
    } catch (const std::exception& e) {
        host_.prompts().message({QString::fromUtf8(kHistoryCaption),
                                 QString::fromUtf8("Ошибка при чтении версии настроек:\r\n\r\n%1")
                                     .arg(ExceptionText(e)),
                                 PromptIcon::Error, Ok, Ok});
        return;
    }
    if (chosen.size() == 1)
        host_.CompareWithVersion(versionTitle(chosen[0], identifier), std::move(texts[0]));
    else
        host_.CompareVersions(versionTitle(chosen[0], identifier), std::move(texts[0]),
                              versionTitle(chosen[1], identifier), std::move(texts[1]));
}

void DbPanelController::HistoryOpenClick() {
    if (history_ == nullptr || !Connected()) return;
    const std::vector<int> chosen = history_->selectedVersions();
    if (chosen.size() != 1) return;
    // Asked before the read: if the user keeps the unsaved work, no database call is made and
    // nothing in the window has changed.
    if (!host_.MayReplaceConfiguration()) return;
    const std::string identifier = history_->identifier();
    const int number = chosen[0];
    struct Read {
        std::string version;
        std::optional<std::string> storedNow;
    };
    Read read;
    try {
        // The version and what is stored now, which a save of the opened
        // version replaces without a question unless it changes meanwhile.
        read = WaitForDb([session = dbATS_.get(), identifier, number] {
            // The version comes first: if it has no text, versionText throws and the stored text
            // is not read.
            Read r;
            r.version = versionText(*session, identifier, number);
            r.storedNow = db::OfficeStore(*session).peek(identifier);
            return r;
        });
    } catch (const std::exception& e) {
        host_.prompts().message({QString::fromUtf8(kHistoryCaption),
                                 QString::fromUtf8("Ошибка при чтении версии настроек:\r\n\r\n%1")
                                     .arg(ExceptionText(e)),
                                 PromptIcon::Error, Ok, Ok});
        return;
    }
    const std::string database = dbATS_->databaseName();
    // A save goes to the identifier in the box: the office the version is of.
    pDB->cbDBIDs->setEditText(ToQt(identifier));
    host_.OpenedVersion(identifier, read.version);
    // After the configuration was replaced, which forgets the texts read before.
    if (read.storedNow) storedGuard_.RememberStored(database, identifier, *read.storedNow);
    // Comes last, when the box and the configuration already agree on the new target.
    host_.DbTargetChanged();
}

// Stores an old version's text again as the newest one, without touching the window's
// configuration. The path is question, comment check, engine call, result message, and a fresh
// list.
void DbPanelController::HistoryRestoreClick() {
    if (history_ == nullptr || !Connected()) return;
    const std::vector<int> chosen = history_->selectedVersions();
    if (chosen.size() != 1) return;
    const std::string identifier = history_->identifier();
    const int number = chosen[0];
    // The newest number the user has seen, taken before the question and handed to restore as the
    // expected state. If the list ended at 12 and another session stores 13 while the question is
    // open, restore answers Refused and the message names version 13.
    const std::optional<int> latest = history_->latest();
    const QString id = ToQt(identifier);
    // No is the default button, and an answer other than Yes ends the command.
    if (host_.prompts().message(
            {QString::fromUtf8(kHistoryCaption),
             QString::fromUtf8("Восстановить версию %1 настроек «%2»?\r\n\r\nЕё текст будет "
                               "сохранён в БД как новая версия; настройки в окне не изменятся.")
                 .arg(number)
                 .arg(id),
             PromptIcon::Question, Yes | No, No}) != Yes)
        return;
    // An empty optional means the comment was refused and the user already told. An empty string
    // is a valid answer, a store without a comment.
    const std::optional<std::string> comment = StoreComment();
    if (!comment) return;
    struct Outcome {
        db::RestoreOutcome outcome = db::RestoreOutcome::Refused;
        db::StoredVersion version;
        std::optional<int> latestNow;
    };
    Outcome done;
    try {
        // The note is built while the lambda is created, on the window's thread; the callback just
        // carries it.
        done = WaitForDb([session = dbATS_.get(), identifier, number, latest,
                          note = db::NoteOfThisProcess(*comment)] {
            Outcome o;
            db::OfficeHistory history(*session);
            o.outcome = history.restore(identifier, number, latest, note, &o.version);
            // Read for the Refused message alone, in the same callback, so no second wait is
            // needed.
            if (o.outcome == db::RestoreOutcome::Refused) o.latestNow = history.latest(identifier);
            return o;
        });
    } catch (const std::exception& e) {
        host_.prompts().message({QString::fromUtf8(kHistoryCaption),
                                 QString::fromUtf8("Ошибка при восстановлении версии "
                                                   "настроек:\r\n\r\n%1")
                                     .arg(ExceptionText(e)),
                                 PromptIcon::Error, Ok, Ok});
        return;
    }
    QString text;
    PromptIcon icon = PromptIcon::Information;
    switch (done.outcome) {
        case db::RestoreOutcome::Stored:
            text = QString::fromUtf8("Версия %1 настроек «%2» сохранена как версия %3.")
                       .arg(number)
                       .arg(id)
                       .arg(done.version.number ? QString::number(*done.version.number)
                                                : QStringLiteral("?"));
            // Reached for a stored version only: in the other outcomes the comment stays in its
            // field for another try.
            CommentRecorded(done.version);
            // The new version counts as pending from this moment. The state and the time are
            // recorded before the display and the watch are refreshed; the steady clock keeps the
            // elapsed time right if the system time is changed.
            officeStates_[identifier] = db::ApplyState::Pending;
            storedAt_[identifier] = std::chrono::steady_clock::now();
            ShowOfficeState();
            stateWatch_->Refresh();
            break;
        case db::RestoreOutcome::Unchanged:
            text = QString::fromUtf8(
                       "Настройки «%1» в БД уже совпадают с версией %2: новая версия не "
                       "создана.")
                       .arg(id)
                       .arg(number);
            break;
        case db::RestoreOutcome::Refused:
            icon = PromptIcon::Warning;
            text =
                QString::fromUtf8(
                    "После того как список версий был прочитан, настройки «%1» были "
                    "сохранены снова (версия %2). Ничего не сохранено: проверьте список "
                    "и повторите.")
                    .arg(id)
                    .arg(done.latestNow ? QString::number(*done.latestNow) : QStringLiteral("?"));
            break;
        case db::RestoreOutcome::Conflict:
            icon = PromptIcon::Warning;
            text = QString::fromUtf8(
                       "Настройки «%1» в БД в этот же момент сохраняет или держит другой "
                       "сеанс. Ничего не сохранено.")
                       .arg(id);
            break;
    }
    host_.prompts().message({QString::fromUtf8(kHistoryCaption), text, icon, Ok, Ok});
    // The list is read again after every outcome. After Refused this also renews latest(), so that
    // a second try is measured against the list now on display.
    RefreshHistory(identifier);
}

// Gives the comment for the next store: an empty string with no panel, the trimmed text if it can
// be recorded, or no value after telling the user why it cannot. Callers must stop on no value.
std::optional<std::string> DbPanelController::StoreComment() {
    if (history_ == nullptr) return std::string();
    std::string comment;
    std::optional<std::string> problem;
    try {
        // The conversion sits inside the try, so text that ToCp refuses by throwing is reported in
        // the same way as one StoreMessageProblem objects to.
        comment = ToCp(history_->comment().trimmed());
        problem = db::StoreMessageProblem(comment);
    } catch (const std::exception& e) {
        problem = e.what();
    }
    if (!problem) return comment;
    // Brings the comment field into view, with its text kept for correction.
    history_->show();
    host_.prompts().message({QString::fromUtf8("Сохранение настроек"),
                             QString::fromUtf8("Комментарий к сохранению не может быть "
                                               "записан:\r\n\r\n%1")
                                 .arg(FromUtf8(*problem)),
                             PromptIcon::Error, Ok, Ok});
    return std::nullopt;
}

// Clears the comment once a version was created with it. A store that created none leaves it in
// place for the next one.
void DbPanelController::CommentRecorded(const db::StoredVersion& version) {
    if (history_ != nullptr && version.created) history_->clearComment();
}

}  // namespace ats::gui
