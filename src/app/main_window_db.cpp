// Where the database panel meets the window's configuration: the panel's
// calls back into the window, and the database steps of the window's own
// commands.

#include <QLabel>

#include "app/main_window.h"
#include "config/cp1251.h"
#include "dbgui/db_panel_controller.h"
#include "editor/config_editor.h"
#include "editor/page_control.h"
#include "gui/beside_window.h"
#include "gui/error_report.h"
#include "gui/prompts.h"
#include "gui/text_codec.h"

namespace ats::gui {

bool TfrmATSPellar::IsDbConnected() const {
    return db_->Connected();
}

const db::DbSession* TfrmATSPellar::dbATS() const {
    return db_->Session();
}

void TfrmATSPellar::BeforeDbCall() {
    if (config_.Modified()) WriteRecoveryNow();
}

void TfrmATSPellar::DbTargetChanged() {
    miCompareDB->setEnabled(IsDbConnected());
    UpdateSaveTarget();
}

bool TfrmATSPellar::MayReplaceConfiguration() {
    CommitCurrentEdit();  // a pending edit is a change too
    if (!config_.Modified() || !config_.document()) return true;
    const PromptButton answer = prompts_.message(
        {kAppTitle,
         FromSystem(config_.currentFile().CurrentName) + QStringLiteral("\r\n") +
             QString::fromUtf8("Были произведены изменения! Они будут утеряны при загрузке "
                               "новых настроек. Продолжить?"),
         PromptIcon::Question, Yes | No | Cancel, NoButton});
    return answer == Yes;
}

void TfrmATSPellar::LoadedFromDb(const std::string& identifier, const std::string& text) {
    LoadConfigText(identifier, text);
}

void TfrmATSPellar::SaveUnderIdentifier(const std::string& identifier) {
    WriteConfiguration(cp1251::ToUtf8(identifier), identifier);
}

void TfrmATSPellar::ShowApplyNote(const QString& note) {
    if (lApplyNote_ != nullptr) lApplyNote_->setText(note);
}

bool TfrmATSPellar::SaveToDb(const std::string& identifier,
                             std::shared_ptr<const std::string> text) {
    return db_->SaveToDb(identifier, std::move(text));
}

void TfrmATSPellar::LoadConfigText(const std::string& identifier, const std::string& text) {
    SetCurrentFile(cp1251::ToUtf8(identifier));
    ConfigurationReplaced(true);
    SetDocument(nullptr);
    // Tied to the identifier but filled from the stored text only.
    auto document =
        RunBesideWindow(editor_->pc, QString::fromUtf8("Чтение конфигурации…"), [&text] {
            auto parsed = std::make_unique<IniDocument>();
            parsed->parse(text);
            return parsed;
        });
    SetDocument(std::move(document));
    ReadConfiguration();
    UpdateCaption();
    SetModified(false);
}

}  // namespace ats::gui
