// The main window's checks and comparisons of the configuration: the check
// command and where its lines lead, the two comparison commands, and the
// questions asked before a save writes anything.

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "app/check_panel.h"
#include "app/compare_panel.h"
#include "app/main_window.h"
#include "config/configuration_io.h"
#include "config/cp1251.h"
#include "config/file_io.h"
#include "dbgui/db_panel.h"
#include "dbgui/db_panel_controller.h"
#include "editor/config_editor.h"
#include "editor/page_control.h"
#include "gui/beside_window.h"
#include "gui/config_checks.h"
#include "gui/error_report.h"
#include "gui/prompts.h"
#include "gui/text_codec.h"

namespace ats::gui {
namespace {

constexpr std::size_t kMaxCheckLines = 1000;
const QString kCompareFilter = QString::fromUtf8("Файлы конфигурации (*.def *.cfg);;Все файлы (*)");

// The directions as the pages list them: the tables alone cannot tell the
// slots in use from those a new configuration never filled.
DirectionCounts listedCounts(const QObject* window) {
    const auto rows = [window](const char* name) {
        const auto* list = window->findChild<QListWidget*>(QString::fromLatin1(name));
        return list != nullptr ? list->count() : 0;
    };
    return {rows("lbNamesIn"), rows("lbNamesOut")};
}

// The sections the configuration's reader and writer own; any other belongs
// to another program sharing the file.
bool isConfigurationSection(std::string_view section) {
    return cp1251::EqualsNoCase(section, kCommonSection) ||
           NumberOfName(section, kIncomingStem) != 0 || NumberOfName(section, kOutgoingStem) != 0;
}

}  // namespace

void TfrmATSPellar::BuildCheckCommands(QMenu* menu) {
    auto command = [this, menu](const char* name, const char* caption, const QKeySequence& key,
                                void (TfrmATSPellar::*handler)()) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
        return a;
    };
    menu->addSeparator()->setObjectName(QStringLiteral("miFileSepChecks"));
    command("miCheck", "Проверить конфигурацию", QKeySequence(Qt::Key_F7),
            &TfrmATSPellar::miCheckClick);
    command("miCompareFile", "Сравнить с файлом…", QKeySequence(Qt::Key_F8),
            &TfrmATSPellar::miCompareFileClick);
    miCompareDB = command("miCompareDB", "Сравнить с копией в БД",
                          QKeySequence(Qt::SHIFT | Qt::Key_F8), &TfrmATSPellar::miCompareDBClick);
    miCompareDB->setEnabled(false);  // while connected only

    // Beside the check panel, closed until a comparison opens it.
    comparePanel_ = new ComparePanel(this);
    addDockWidget(Qt::BottomDockWidgetArea, comparePanel_);
    comparePanel_->hide();
    comparePanel_->goTo = [this](int page, int slot) {
        Guarded([this, page, slot] { GoToDirection(page, slot); });
    };
    // As the check: once the changes pause, and never while work beside the
    // window holds the tables.
    compareTimer_ = new QTimer(this);
    compareTimer_->setSingleShot(true);
    compareTimer_->setInterval(300);
    connect(compareTimer_, &QTimer::timeout, this, [this] {
        if (BesideWindowRunning()) {
            compareTimer_->start();
            return;
        }
        Guarded([this] { CompareAgain(); });
    });
}

void TfrmATSPellar::miCheckClick() {
    CommitCurrentEdit();
    checkPanel_->show();
    checkPanel_->raise();
    RunCheck();
}

void TfrmATSPellar::ScheduleCheck() {
    if (checkPanel_ != nullptr && checkPanel_->isVisible()) checkTimer_->start();
    if (comparePanel_ != nullptr && comparePanel_->isVisible() && comparePanel_->followsTexts())
        compareTimer_->start();
}

void TfrmATSPellar::CompareWithWindow(const QString& caption, const QString& title,
                                      std::string theirs) {
    const std::shared_ptr<const OpenedConfiguration> config = config_.Snapshot();
    comparePanel_->CompareTexts(caption, title,
                                std::make_shared<const std::string>(std::move(theirs)),
                                QString::fromUtf8("настройки в окне"),
                                [config] { return DocumentWithTables(*config).produce(); });
    comparePanel_->findChild<QListWidget*>(QStringLiteral("lbDifferences"))->setFocus();
}

void TfrmATSPellar::CompareAgain() {
    compareTimer_->stop();
    if (!comparePanel_->isVisible()) return;
    // The configuration as it is now; the pages go on changing it meanwhile.
    const std::shared_ptr<const OpenedConfiguration> config = config_.Snapshot();
    comparePanel_->CompareAgain([config] { return DocumentWithTables(*config).produce(); });
}

void TfrmATSPellar::RunCheck() {
    checkTimer_->stop();
    ++checkGeneration_;
    if (checkRun_.valid() &&
        checkRun_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        // One check at a time: this one starts when the running one ends.
        checkPending_ = true;
        checkPanel_->ShowRunning();
        return;
    }
    checkPending_ = false;
    checkPanel_->ShowRunning();
    // After "Создать новый" the document of the file opened before is no
    // longer the configuration in the window.
    std::shared_future<DocumentCheck> openFindings;
    if (config_.OpenDocument() != nullptr) openFindings = config_.CheckDocument();
    // The configuration as it is now; the pages go on changing it meanwhile.
    const std::shared_ptr<const OpenedConfiguration> config = config_.Snapshot();
    const DirectionCounts listed = listedCounts(this);
    const int generation = checkGeneration_;
    checkRun_ = std::async(std::launch::async, [this, config, openFindings, listed, generation] {
        QString summary;
        std::vector<TargetLine> lines;
        QString failure;
        try {
            const DocumentCheck* base = nullptr;
            if (openFindings.valid()) {
                try {
                    base = &openFindings.get();
                } catch (const std::future_error&) {
                    // No thread could be had for the document's check.
                }
            }
            const IniDocument result = DocumentWithTables(*config);
            // A file the program did not make may hold findings by the
            // million; a list that long is read by nobody, stalls the
            // window and fills the memory. The rest is counted.
            std::size_t total = 0;
            std::size_t errors = 0;
            WindowFindings(*config, result, listed, base, [&](ConfigurationFinding&& f) {
                ++total;
                if (f.level == FindingLevel::Error) ++errors;
                if (lines.size() < kMaxCheckLines)
                    lines.push_back(FindingTargetLine(f, *config, listed));
            });
            const std::size_t shown = lines.size();
            summary = total == 0 ? QString::fromUtf8("Замечаний нет.")
                                 : QString::fromUtf8(
                                       "Замечаний: %1, из них ошибок (при сохранении будет "
                                       "потеряно): %2. Двойной щелчок или Enter — перейти к "
                                       "направлению.")
                                       .arg(total)
                                       .arg(errors);
            if (shown < total) summary += QString::fromUtf8(" Показаны первые %1.").arg(shown);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8("Проверка не удалась: %1").arg(ExceptionText(e));
        }
        QMetaObject::invokeMethod(
            checkPanel_,
            [this, generation, summary = std::move(summary), lines = std::move(lines),
             failure = std::move(failure)]() mutable {
                if (checkPending_) {
                    // Posted from the check's last statement: it has all
                    // but ended, and a RunCheck that found it still
                    // running would wait for an end already announced.
                    checkRun_.wait();
                    RunCheck();
                    return;
                }
                if (generation != checkGeneration_) return;
                if (failure.isEmpty())
                    checkPanel_->ShowFindings(summary, std::move(lines));
                else
                    checkPanel_->ShowFailure(failure);
            },
            Qt::QueuedConnection);
    });
}

void TfrmATSPellar::GoToDirection(int page, int slot) {
    // As a chosen tab: the field being edited is stored first.
    editor_->pc->setCurrentIndex(page);
    auto* names = findChild<QListWidget*>(page == 0 ? QStringLiteral("lbNamesIn")
                                                    : QStringLiteral("lbNamesOut"));
    if (names == nullptr) return;
    if (slot >= 1 && slot <= names->count()) names->setCurrentRow(slot - 1);
    names->setFocus();
}

void TfrmATSPellar::miCompareFileClick() {
    CommitCurrentEdit();
    const auto chosen = prompts_.openFile({QString::fromUtf8("Сравнить с файлом"),
                                           lastFolder_,
                                           {},
                                           kCompareFilter,
                                           QStringLiteral("def")});
    if (!chosen) return;
    RememberFolderOf(*chosen);
    const std::string path = ToSystem(*chosen);
    if (!FileExists(path)) throw std::runtime_error(std::string(kFileNotFoundText) + "\r\n" + path);
    CompareWithWindow(QString::fromUtf8("Сравнение с файлом"),
                      QString::fromUtf8("Файл «%1»").arg(*chosen), ReadWholeFile(path));
}

void TfrmATSPellar::miCompareDBClick() {
    if (!IsDbConnected()) return;
    CommitCurrentEdit();
    const std::string identifier = ToCp(db_->Identifier());
    std::optional<std::string> stored = db_->PeekToCompare(identifier);
    if (!stored) return;
    CompareWithWindow(QString::fromUtf8("Сравнение с копией в БД"),
                      QString::fromUtf8("Настройки «%1» в БД").arg(ToQt(identifier)),
                      std::move(*stored));
}

bool TfrmATSPellar::ConfirmWrite(const std::string& target, const IniDocument& result) {
    const IniDocument* open = config_.OpenDocument();
    // The box lists the first lines and counts the rest: the rest is only counted.
    constexpr std::size_t kMaxQuestionLines = 100;
    std::vector<ConfigurationFinding> lost;
    std::size_t lostCount = 0;
    const bool toFile = !IsDbConnected();
    // Comment lines alone ask nothing (the check reports them); when the
    // save asks anyway, the question says that they go too. They go only
    // where the file that holds them is written over: a store into the
    // database or a save under another name leaves that file as it is.
    const bool overOpenFile = toFile && target == config_.currentFile().CurrentName;
    bool comments = false;
    const auto keep = [&lost, &lostCount, &comments, overOpenFile](ConfigurationFinding&& f) {
        if (f.kind == FindingKind::Comments) {
            if (!overOpenFile) return;
            comments = true;
        }
        ++lostCount;
        if (lost.size() < kMaxQuestionLines) lost.push_back(std::move(f));
    };
    std::vector<QString> filled;
    const auto counts = listedCounts(this);
    // What the save would lose is worked out beside the window (the check of
    // the open document may still be running); the question is asked here.
    RunBesideWindow(editor_->pc, QString::fromUtf8("Запись конфигурации…"), [&] {
        const DocumentCheck* check = open != nullptr ? &config_.DocumentFindings() : nullptr;
        LostBySave(config_, result, counts, check, keep);
        // Lines a short table of the file gained are written as allowed
        // routes: the file said nothing of them. Only a file with a short
        // table can.
        if (check != nullptr && check->shortTable) filled = FilledRouteLines(config_, counts);
    });
    // Saving over another existing file starts from that file's text: what
    // the open configuration holds beside its directions stays behind.
    if (open != nullptr && toFile && target != config_.currentFile().CurrentName &&
        FileExists(target)) {
        for (const std::string& section : open->sectionNames()) {
            if (isConfigurationSection(section)) continue;
            if (result.sectionExists(section) &&
                result.sectionValues(section) == open->sectionValues(section))
                continue;
            ConfigurationFinding f;
            f.level = FindingLevel::Error;
            f.kind = FindingKind::UnreadSection;
            f.section = section;
            f.message = "Раздел другой программы не будет записан в файл \"" + target + "\"";
            keep(std::move(f));
        }
    }
    if (lostCount > (comments ? 1u : 0u) || !filled.empty()) {
        QString text;
        // A box taller than the screen hides its buttons: the first lines
        // tell what is at stake, the count the rest.
        auto listed = [&text](const auto& lines, std::size_t count, auto lineOf) {
            for (std::size_t i = 0; i < lines.size() && i < kMaxQuestionLines; ++i)
                text += lineOf(lines[i]) + QStringLiteral("\r\n");
            if (count > kMaxQuestionLines)
                text += QString::fromUtf8("… и ещё %1\r\n").arg(count - kMaxQuestionLines);
        };
        if (lostCount > 0) {
            text += QString::fromUtf8("При сохранении будет потеряно:\r\n\r\n");
            // Named as the check panel names them.
            listed(lost, lostCount, [this, counts](const ConfigurationFinding& f) {
                return TargetLineText(FindingTargetLine(f, config_, counts));
            });
        }
        if (!filled.empty()) {
            if (!text.isEmpty()) text += QStringLiteral("\r\n");
            text += QString::fromUtf8(
                "Будут разрешены маршруты, для которых строк масок "
                "не было:\r\n\r\n");
            listed(filled, filled.size(), [](const QString& line) { return line; });
        }
        text += QString::fromUtf8("\r\nСохранить?");
        if (prompts_.message({QString::fromUtf8("Сохранение"), text, PromptIcon::Warning,
                              Save | Cancel, Cancel}) != Save)
            return false;
    }
    // While connected nothing is written to the file.
    if (toFile && !saveGuards_.ConfirmFileOverwrite(
                      config_, target, [&result] { return result.produce(); }, prompts_,
                      [this](const std::string& path) {
                          return RunBesideWindow(editor_->pc,
                                                 QString::fromUtf8("Запись конфигурации…"),
                                                 [&path] { return FileStamp::Of(path); });
                      }))
        return false;
    return true;
}

}  // namespace ats::gui
