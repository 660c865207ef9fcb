// Where the database panel meets the window's configuration: the panel's
// calls back into the window, and the database steps of the window's own
// commands.

#include <QLabel>
#include <QListWidget>
#include <memory>
#include <utility>

#include "app/compare_panel.h"
#include "app/main_window.h"
#include "config/configuration_io.h"
#include "config/cp1251.h"
#include "config/transit_model.h"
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
    if (miHistory != nullptr) miHistory->setEnabled(IsDbConnected());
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

void TfrmATSPellar::CompareWithVersion(const QString& title, std::string text) {
    CommitCurrentEdit();
    CompareWithWindow(QString::fromUtf8("Сравнение с версией"), title, std::move(text));
}

void TfrmATSPellar::CompareVersions(const QString& titleA, std::string a, const QString& titleB,
                                    std::string b) {
    // Each read as the editor opens a configuration, beside the window.
    struct Read {
        TransitConfiguration config;
        DirectionCounts counts;
    };
    auto read = [](const std::string& text) {
        auto r = std::make_unique<Read>();
        IniDocument document;
        document.parse(text);
        r->counts = ats::ReadConfiguration(document, r->config.incoming, r->config.outgoing);
        return r;
    };
    auto sides = RunBesideWindow(editor_->pc, QString::fromUtf8("Чтение версий…"),
                                 [&] { return std::make_pair(read(a), read(b)); });
    comparePanel_->ShowComparison(
        QString::fromUtf8("Сравнение версий"), titleA,
        {sides.first->config.incoming, sides.first->config.outgoing, sides.first->counts}, titleB,
        {sides.second->config.incoming, sides.second->config.outgoing, sides.second->counts});
    // The lines name B's slots, and B is no configuration in the window: a
    // line goes to the window's direction of the same name, when it has one,
    // and to none else. Any other comparison goes as it always does.
    if (!windowGoTo_) windowGoTo_ = comparePanel_->goTo;
    std::shared_ptr<const Read> newer(std::move(sides.second));
    const QString heading = comparePanel_->heading();
    comparePanel_->goTo = [this, newer, heading](int page, int slot) {
        if (comparePanel_->followsTexts() || comparePanel_->heading() != heading) {
            windowGoTo_(page, slot);
            return;
        }
        const int count = page == 0 ? newer->counts.incoming : newer->counts.outgoing;
        if (slot < 1 || slot > count) return;
        const std::string& name =
            page == 0 ? newer->config.incoming[slot].Name : newer->config.outgoing[slot].Name;
        const int inWindow = page == 0 ? incomingTable().usedCount() : outgoingTable().usedCount();
        for (int s = 1; s <= inWindow; ++s) {
            const std::string& there =
                page == 0 ? incomingTable()[s].Name : outgoingTable()[s].Name;
            if (cp1251::EqualsNoCase(there, name)) {
                windowGoTo_(page, s);
                return;
            }
        }
    };
    comparePanel_->findChild<QListWidget*>(QStringLiteral("lbDifferences"))->setFocus();
}

void TfrmATSPellar::OpenedVersion(const std::string& identifier, const std::string& text) {
    LoadConfigText(identifier, text);
    // Not what is stored now: a save stores it as a new version.
    SetModified(true);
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
