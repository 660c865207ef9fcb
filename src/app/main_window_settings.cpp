// The main window's side of the program's settings file: the connection
// history of the database panel, the recent-files submenu and the start-up
// file. Every step goes back to the file; nothing is cached here.
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <algorithm>
#include <filesystem>

#include "app/check_panel.h"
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

/// A screen as the remembered places name it: its name and geometry, which
/// a change of resolution or scale changes.
std::string screenKey(const QScreen* screen) {
    if (screen == nullptr) return {};
    const QRect g = screen->geometry();
    return QStringLiteral("%1 %2,%3 %4x%5")
        .arg(screen->name())
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height())
        .trimmed()
        .toStdString();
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
        FitOntoAScreen({}, {}, false);
        return;
    }
    // Qt gives up a place made on a screen of another width (another scale,
    // say) and leaves the window where it opens; that place, too, may not
    // fit a small screen or a large scale.
    const bool restored =
        !places.geometry.empty() &&
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(places.geometry)));
    FitOntoAScreen(places.screen, places.geometry, restored);
    if (!places.state.empty())
        restoreState(QByteArray::fromBase64(QByteArray::fromStdString(places.state)));
    // The configuration is on the pages already: the page comes back as a
    // chosen page is shown, from the tables, and an open check panel checks
    // what the window opened (nothing else would until the next change).
    if (places.page >= 0 && places.page < editor_->pc->count()) {
        editor_->SelectPage(places.page);
        Guarded([this] { editor_->pcChange(); });
    }
    if (!checkPanel_->isHidden()) Guarded([this] { RunCheck(); });
    std::error_code error;
    if (!places.folder.empty() && std::filesystem::is_directory(places.folder, error))
        lastFolder_ = FromSystem(places.folder);
}

void TfrmATSPellar::FitOntoAScreen(const std::string& madeOn, const std::string& remembered,
                                   bool restored) {
    // Maximized, the window takes the screen the window system gives it.
    if (isMaximized() || isFullScreen()) return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return;
    // Qt itself moves a place it finds lost, though not always onto the
    // screen nor clear of the frame, and gives up one made at another
    // scale; either way the window is not where it was remembered.
    const bool movedByQt =
        !remembered.empty() &&
        (!restored ||
         saveGeometry() != QByteArray::fromBase64(QByteArray::fromStdString(remembered)));
    const QRect place = geometry();
    QScreen* target = nullptr;
    for (QScreen* s : screens)
        if (screenKey(s) == madeOn) target = s;
    if (target == nullptr) {
        long long most = 0;
        for (QScreen* s : screens) {
            const QRect common = s->availableGeometry().intersected(place);
            const long long area = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
            if (area > most) {
                most = area;
                target = s;
            }
        }
    }
    if (target == nullptr) target = QGuiApplication::primaryScreen();
    if (target == nullptr) return;
    // The frame, its title bar above the menu bar, is the window system's
    // and has no size before the window is first shown: the style's stands
    // in for it then.
    QMargins frame(
        frameGeometry().left() < place.left() ? place.left() - frameGeometry().left() : 0,
        frameGeometry().top() < place.top() ? place.top() - frameGeometry().top() : 0, 0, 0);
    if (frame.isNull()) {
        const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
        frame = QMargins(border,
                         border + style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this),
                         border, border);
    } else {
        frame.setRight(frame.left());
        frame.setBottom(frame.left());
    }
    const QRect room = target->availableGeometry().marginsRemoved(frame);
    if (room.contains(place)) {
        if (!movedByQt) return;
        // Kept where Qt put it, as a place of the window, not of its frame,
        // so that the first showing with a frame does not count as a move.
        setGeometry(place);
        fittedPlace_ = FittedPlace{remembered, madeOn, geometry()};
        return;
    }
    const QSize size = place.size().boundedTo(room.size()).expandedTo(minimumSize());
    const int x =
        std::clamp(place.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width()));
    const int y =
        std::clamp(place.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height()));
    setGeometry(QRect(QPoint(x, y), size));
    // Only a place the user left is worth keeping for its screen.
    if (!remembered.empty()) fittedPlace_ = FittedPlace{remembered, madeOn, geometry()};
}

void TfrmATSPellar::SavePlaces() {
    settings::WindowPlaces places;
    places.geometry = saveGeometry().toBase64().toStdString();
    places.screen = screenKey(screen());
    // Moved onto this screen at the start and left there: the place is still
    // the one for the screen it was made on, where the next start may be.
    if (fittedPlace_ && !isMaximized() && geometry() == fittedPlace_->fitted) {
        places.geometry = fittedPlace_->geometry;
        places.screen = fittedPlace_->screen;
    }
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
