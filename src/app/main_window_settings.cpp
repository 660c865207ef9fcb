// The main window's side of the program's settings file: the connection
// history of the database panel, the recent-files submenu and the start-up
// file. Every step goes back to the file; nothing is cached here.
#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <filesystem>

#include "app/main_window.h"
#include "config/cp1251.h"
#include "config/file_io.h"
#include "config/text_util.h"
#include "dbgui/db_panel.h"
#include "editor/config_editor.h"
#include "editor/page_control.h"
#include "gui/beside_window.h"
#include "gui/glyphs.h"
#include "gui/prompts.h"
#include "gui/tag_groups.h"
#include "gui/text_codec.h"
#include "log/ulog.h"
#include "settings/app_settings.h"

namespace ats::gui {
namespace {

constexpr int kImageRecentFiles = 20;
constexpr int kImageRecentEntry = 19;
constexpr int kImageClearRecent = 21;
/// Marks "Очистить список" among the entries of "Последние файлы".
constexpr int kTagClearRecent = 666;

/// A menu caption that shows the text exactly: Qt would take "&" for a
/// mnemonic marker.
QString literalCaption(const QString& text) {
    QString caption = text;
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return caption;
}

}  // namespace

void TfrmATSPellar::RebuildRecentFilesMenu() {
    // The entry being clicked may be the one asking for the rebuild, so the
    // old entries leave the menu now and are destroyed later.
    for (QAction* a : miMRU->actions()) {
        miMRU->removeAction(a);
        a->deleteLater();
    }
    const std::vector<std::string> files = settings::LoadRecentFiles(settingsFileName_);
    auto addEntry = [this](const QString& caption, int image) {
        auto* entry = new QAction(PageImage(image), literalCaption(caption), miMRU);
        miMRU->addAction(entry);
        connect(entry, &QAction::triggered, this,
                [this, entry] { Guarded([this, entry] { RecentFileClick(entry); }); });
        return entry;
    };
    for (const std::string& file : files) {
        QAction* entry = addEntry(FromSystem(file), kImageRecentEntry);
        entry->setData(QByteArray::fromStdString(file));
    }
    miMRU->menuAction()->setVisible(!files.empty());
    if (files.empty()) return;
    miMRU->addSeparator();
    QAction* clear = addEntry(QString::fromUtf8("Очистить список"), kImageClearRecent);
    SetTag(clear, kTagClearRecent);
}

void TfrmATSPellar::AddRecentFile(const std::string& name) {
    // The settings file is written and synced beside the window: on a busy
    // disk its sync alone held every save for tenths of a second.
    const bool added = RunBesideWindow(editor_->pc, QString::fromUtf8("Запись настроек…"), [&] {
        return settings::AddRecentFile(settingsFileName_, name);
    });
    if (!added) {
        // The save itself goes on; only the list cannot name this file.
        log::LogMessage(cp1251::FromUtf8ForLog(
            "Файл не добавлен в список последних файлов: в его имени есть символы "
            "вне кодировки Windows-1251: " +
            name));
        return;
    }
    RebuildRecentFilesMenu();
}

void TfrmATSPellar::RecentFileClick(QAction* entry) {
    if (Tag(entry) == kTagClearRecent) {
        settings::ClearRecentFiles(settingsFileName_);
        RebuildRecentFilesMenu();
        return;
    }
    const std::string path = entry->data().toByteArray().toStdString();
    if (FileExists(path)) {
        if (!AskSave(true)) return;
        OpenConfiguration(path);
        return;
    }
    prompts_.message({QString::fromUtf8("Открытие файла"),
                      QString::fromUtf8("Файл %1 не существует!").arg(FromSystem(path)),
                      PromptIcon::Error, Ok | Cancel, Ok});
}

void TfrmATSPellar::RestorePlaces() {
    settings::WindowPlaces places;
    try {
        places = settings::LoadWindowPlaces(settingsFileName_);
    } catch (const std::exception& e) {
        // Where the window was is a convenience: it starts where it always did.
        log::LogMessage(
            cp1251::FromUtf8ForLog(std::string("Положение окна не прочитано: ") + e.what()));
        return;
    }
    if (!places.geometry.empty())
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(places.geometry)));
    if (!places.state.empty())
        restoreState(QByteArray::fromBase64(QByteArray::fromStdString(places.state)));
    if (places.page >= 0 && places.page < editor_->pc->count()) editor_->SelectPage(places.page);
    std::error_code error;
    if (!places.folder.empty() && std::filesystem::is_directory(places.folder, error))
        lastFolder_ = FromSystem(places.folder);
}

void TfrmATSPellar::SavePlaces() {
    settings::WindowPlaces places;
    places.geometry = saveGeometry().toBase64().toStdString();
    places.state = saveState().toBase64().toStdString();
    places.page = editor_->pc->currentIndex();
    places.folder = ToSystem(lastFolder_);
    try {
        settings::SaveWindowPlaces(settingsFileName_, places);
    } catch (const std::exception& e) {
        log::LogMessage(
            cp1251::FromUtf8ForLog(std::string("Положение окна не сохранено: ") + e.what()));
    }
}

std::string TfrmATSPellar::SettingsStartupFile() const {
    return settings::ReadStartupFile(settingsFileName_);
}

}  // namespace ats::gui
