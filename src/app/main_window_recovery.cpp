// The recovery copy: while the configuration has unsaved changes, the window
// keeps a copy of it in the user's state folder, written beside the window
// so that typing never waits for it; the next start after a crash offers it.

#include <QDateTime>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "app/recovery.h"
#include "config/cp1251.h"
#include "dbgui/db_panel_controller.h"
#include "editor/config_editor.h"
#include "gui/beside_window.h"
#include "gui/error_report.h"
#include "gui/prompts.h"
#include "gui/text_codec.h"
#include "log/ulog.h"

namespace ats::gui {

void TfrmATSPellar::ScheduleRecovery() {
    if (recoveryFile_.empty()) return;
    if (recoveryTimer_ == nullptr) {
        recoveryTimer_ = new QTimer(this);
        recoveryTimer_->setSingleShot(true);
        connect(recoveryTimer_, &QTimer::timeout, this, [this] {
            // Work beside the window (a save) ends first: it may be about
            // to make the copy needless.
            if (BesideWindowRunning()) {
                recoveryTimer_->start(kBesideWindowRetryMs);
                return;
            }
            if (config_.Modified()) WriteRecoveryNow();
        });
    }
    // At most one copy per delay of changes: the first change starts the wait.
    if (!recoveryTimer_->isActive()) recoveryTimer_->start(options_.recoveryDelay);
}

void TfrmATSPellar::WriteRecoveryNow() {
    if (recoveryFile_.empty()) return;
    if (recoveryTimer_ != nullptr) recoveryTimer_->stop();
    // The tables are copied here, on the window's thread, which owns them;
    // the text is made and written beside it.
    const std::shared_ptr<const OpenedConfiguration> config = config_.Snapshot();
    if (recoveryWrite_.valid()) recoveryWrite_.wait();
    // What the saves compare with goes into the copy: restored, the first
    // save still asks when somebody else wrote the file or the stored text
    // after this window read it.
    recoveryWrite_ = std::async(
        std::launch::async,
        [file = recoveryFile_, config, base = GuardBase{saveGuards_.file(), db_->StoredBase()}] {
            try {
                WriteRecoveryCopy(file, RecoveryCopyOf(*config, base));
            } catch (const std::exception& e) {
                // The copy is a safety net; the work goes on without it.
                log::LogMessage(cp1251::FromUtf8ForLog(std::string("Копия для восстановления не "
                                                                   "записана: ") +
                                                       e.what()));
            }
        });
}

void TfrmATSPellar::EndOnSignal(int code, const std::function<void(int)>& end) {
    if (BesideWindowRunning()) {
        QTimer::singleShot(kBesideWindowRetryMs, this,
                           [this, code, end] { EndOnSignal(code, end); });
        return;
    }
    log::LogMessage(cp1251::FromUtf8ForLog("Окно завершается по сигналу " +
                                           std::to_string(code - 128) +
                                           (config_.Modified() ? ": несохранённые изменения "
                                                                 "остаются в копии для "
                                                                 "восстановления"
                                                               : std::string())));
    if (config_.Modified()) WriteRecoveryNow();
    if (recoveryWrite_.valid()) recoveryWrite_.wait();
    end(code);
}

void TfrmATSPellar::DropRecovery() {
    if (recoveryTimer_ != nullptr) recoveryTimer_->stop();
    if (recoveryFile_.empty()) return;
    // A copy still being written would come back after the removal.
    if (recoveryWrite_.valid()) recoveryWrite_.wait();
    RemoveRecoveryCopy(recoveryFile_);
}

bool TfrmATSPellar::OfferRecovery() {
    const std::filesystem::path folder =
        options_.recoveryFolder.empty() ? RecoveryFolder(ProgramFolder()) : options_.recoveryFolder;
    if (const std::optional<std::string> problem = RecoveryFolderProblem(folder)) {
        // Whoever else can write there could plant a copy that names any
        // file: nothing from there is offered, and nothing of this window's
        // goes there.
        recoveryFile_.clear();
        prompts_.message(
            {kAppTitle,
             QString::fromUtf8("Папка копий для восстановления «%1» не используется: %2.\r\n\r\n"
                               "Оставшиеся в ней копии не предлагаются, а несохранённые "
                               "изменения этого окна на случай сбоя не копируются.")
                 .arg(FromSystem(folder.string()), QString::fromStdString(*problem)),
             PromptIcon::Warning, Ok, Ok});
        return false;
    }
    recoveryFile_ = OwnRecoveryFile(folder);
    for (const std::filesystem::path& left : LeftRecoveryCopies(folder)) {
        const std::optional<RecoveryCopy> copy = ReadRecoveryCopy(left);
        if (!copy) continue;
        std::error_code ec;
        const auto written = std::filesystem::last_write_time(left, ec);
        const QDateTime when = QDateTime::fromSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::file_clock::to_sys(written).time_since_epoch())
                .count());
        const QString name =
            copy->name.empty() ? QString::fromUtf8("новая конфигурация") : FromSystem(copy->name);
        const PromptButton answer = prompts_.message(
            {kAppTitle,
             QString::fromUtf8("Восстановить несохранённые изменения «%1»?\r\n\r\nОкно, в "
                               "котором они были сделаны, закрылось, не сохранив их (копия от "
                               "%2).")
                 .arg(name, when.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))),
             PromptIcon::Question, Yes | No, Yes});
        if (answer != Yes) {
            RemoveRecoveryCopy(left);  // dropped on purpose
            continue;
        }
        SetCurrentFile(copy->name);
        ConfigurationReplaced(copy->fromDatabase);
        config_.SetSource(copy->fromDatabase, copy->database);
        // The saves compare with what the lost window had read, not with the
        // file or the stored text as they are now. A copy that did not record
        // it makes the first save over an existing file ask as if it changed.
        GuardBase base;
        if (copy->base)
            base = *copy->base;
        else if (!copy->fromDatabase && !copy->name.empty())
            base.file = GuardBase::File{copy->name, std::nullopt};
        saveGuards_.Seed(std::move(base.file));
        db_->SeedStored(std::move(base.stored));
        auto document = std::make_unique<IniDocument>();
        document->parse(copy->text);
        SetDocument(std::move(document));
        ReadConfiguration();
        UpdateCaption();
        // Unsaved, and no undo leads to a saved state.
        SetModified(true);
        editor_->MarkChangedBesideSteps();
        WriteRecoveryNow();  // this window's own copy before the old one goes
        if (recoveryWrite_.valid()) recoveryWrite_.wait();
        RemoveRecoveryCopy(left);
        return true;
    }
    return false;
}

}  // namespace ats::gui
