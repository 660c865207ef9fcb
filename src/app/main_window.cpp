#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <stdexcept>

#include "app/about_box.h"
#include "app/check_panel.h"
#include "app/program_icon.h"
#include "config/configuration_check.h"
#include "config/configuration_io.h"
#include "config/cp1251.h"
#include "config/file_io.h"
#include "dbgui/db_panel.h"
#include "dbgui/db_panel_controller.h"
#include "dbgui/history_panel.h"
#include "editor/config_editor.h"
#include "editor/page_control.h"
#include "gui/beside_window.h"
#include "gui/control_factory.h"
#include "gui/error_report.h"
#include "gui/glyphs.h"
#include "gui/hint_style.h"
#include "gui/prompts.h"
#include "gui/tag_groups.h"
#include "gui/text_codec.h"
#include "platform/app_paths.h"

namespace ats::gui {
namespace {

constexpr int kClientWidth = 774;
constexpr int kClientHeight = 526;
constexpr int kMinWidth = 518;
constexpr int kMinHeight = 456;

const QString kFileFilter = QString::fromUtf8("Файлы конфигурации (*.def *.cfg);;Все файлы (*)");
const QString kDefaultExtension = QStringLiteral("def");

QString OpeningText(const std::string& path) {
    return QString::fromUtf8("Открытие файла %1…").arg(FromSystem(path));
}

}  // namespace

TfrmATSPellar::TfrmATSPellar(Prompts& prompts, StartOptions options, QWidget* parent)
    : QMainWindow(parent), prompts_(prompts), options_(std::move(options)) {
    setObjectName(QStringLiteral("frmATSPellar"));
    setFont(SansFont());
    setWindowTitle(kAppTitle);
    // Its boxes and dialogs take the icon of the window they belong to.
    setWindowIcon(ProgramIcon());

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pDB = new DbPanel(central);
    layout->addWidget(pDB);
    auto* pLine = new QFrame(central);
    pLine->setObjectName(QStringLiteral("pLine"));
    pLine->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    pLine->setFixedHeight(2);
    layout->addWidget(pLine);
    editor_ = new ConfigEditor(*this, this, central, config_);
    layout->addWidget(editor_->pc, 1);
    setCentralWidget(central);
    BuildMenu();
    db_ = new DbPanelController(*this, pDB,
                                {options_.createDbSession, options_.dbIdleTimeout,
                                 options_.stateRefresh, options_.applyWarnAfter},
                                this);
    // Closed until "История…" opens it.
    historyPanel_ = new HistoryPanel(this);
    addDockWidget(Qt::BottomDockWidgetArea, historyPanel_);
    historyPanel_->hide();
    db_->AttachHistory(historyPanel_);
    // Where Save goes, and whether there is anything to save.
    lSaveTarget_ = new QLabel(this);
    lSaveTarget_->setObjectName(QStringLiteral("lSaveTarget"));
    lSaveTarget_->setTextFormat(Qt::PlainText);
    lModified_ = new QLabel(this);
    lModified_->setObjectName(QStringLiteral("lModified"));
    lApplyNote_ = new QLabel(this);
    lApplyNote_->setObjectName(QStringLiteral("lApplyNote"));
    statusBar()->addWidget(lSaveTarget_, 1);
    statusBar()->addWidget(lApplyNote_);
    statusBar()->addPermanentWidget(lModified_);
    statusBar()->setSizeGripEnabled(false);
    checkPanel_ = new CheckPanel(this);
    addDockWidget(Qt::BottomDockWidgetArea, checkPanel_);
    checkPanel_->hide();
    checkPanel_->goTo = [this](int page, int slot) {
        Guarded([this, page, slot] { GoToDirection(page, slot); });
    };
    // Typing a name pauses only briefly; a check per key would run behind.
    checkTimer_ = new QTimer(this);
    checkTimer_->setSingleShot(true);
    checkTimer_->setInterval(300);
    connect(checkTimer_, &QTimer::timeout, this, [this] {
        // The tables are the window's again once work beside it has ended.
        if (BesideWindowRunning()) {
            checkTimer_->start();
            return;
        }
        Guarded([this] { RunCheck(); });
    });

    // The border stays fixed while the window is created.
    const QSize size(kClientWidth, kClientHeight + menuBar()->sizeHint().height() +
                                       statusBar()->sizeHint().height());
    setFixedSize(size);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size);
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }

    FormCreate();
    ApplyHintDuration(this);
    // A configuration file dropped on the window opens; the filter sees the
    // drag first wherever it is over the window.
    setAcceptDrops(true);
    qApp->installEventFilter(this);
    db_->FocusPassword();
}

TfrmATSPellar::~TfrmATSPellar() {
    // A check still running beside the window ends first: the program may be
    // about to end, and its static data with it.
    config_.WaitForDocumentChecks();
    if (checkRun_.valid()) checkRun_.wait();
    if (recoveryWrite_.valid()) recoveryWrite_.wait();
    // The controls go while the tables and the menu they call back into still
    // exist, and no focus change of the teardown runs an exit handler.
    delete editor_;
    editor_ = nullptr;
    delete takeCentralWidget();
}

void TfrmATSPellar::BuildMenu() {
    auto action = [this](QMenu* menu, const char* name, const QString& caption,
                         const QKeySequence& shortcut, int image) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!shortcut.isEmpty()) a->setShortcut(shortcut);
        if (image >= 0) a->setIcon(PageImage(image));
        return a;
    };
    auto separator = [](QMenu* menu, const char* name) {
        QAction* a = menu->addSeparator();
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };

    auto* miFile = menuBar()->addMenu(QString::fromUtf8("&Файл"));
    miFile->setObjectName(QStringLiteral("miFile"));
    auto* miCreateNew = action(miFile, "miCreateNew", QString::fromUtf8("Создать новый..."),
                               QKeySequence(Qt::CTRL | Qt::Key_N), 2);
    auto* miOpen = action(miFile, "miOpen", QString::fromUtf8("Открыть..."),
                          QKeySequence(Qt::CTRL | Qt::Key_O), 3);
    auto* miOpenDB = action(miFile, "miOpenDB", QString::fromUtf8("Открыть из БД..."),
                            QKeySequence(Qt::CTRL | Qt::Key_D), -1);
    miOpenDB->setVisible(false);
    auto* miImport = action(miFile, "miImport", QString::fromUtf8("Импортировать..."),
                            QKeySequence(Qt::CTRL | Qt::Key_I), 22);
    miImport->setVisible(false);
    separator(miFile, "miFileSep3");
    miMRU = miFile->addMenu(PageImage(20), QString::fromUtf8("&Последние файлы"));
    miMRU->setObjectName(QStringLiteral("miMRU"));
    miMRU->menuAction()->setObjectName(QStringLiteral("miMRU"));
    miMRU->menuAction()->setVisible(false);  // shown only while it holds entries
    separator(miFile, "miFileSep1");
    miSave = action(miFile, "miSave", QString::fromUtf8("Сохранить"),
                    QKeySequence(Qt::CTRL | Qt::Key_S), 4);
    auto* miSaveAs = action(miFile, "miSaveAs", QString::fromUtf8("Сохранить как..."),
                            QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_S), 5);
    BuildCheckCommands(miFile);
    // Beside the panel's "История…", for the keyboard; while connected only.
    miHistory = action(miFile, "miHistory", QString::fromUtf8("История…"), {}, -1);
    miHistory->setIcon(GlyphIcon(Glyph::History));
    miHistory->setEnabled(false);
    connect(miHistory, &QAction::triggered, this,
            [this] { Guarded([this] { db_->ShowHistory(); }); });
    separator(miFile, "miFileSep2");
    auto* miEXIT =
        action(miFile, "miEXIT", QString::fromUtf8("Выход"), QKeySequence(Qt::ALT | Qt::Key_X), 1);

    auto* miOps = menuBar()->addMenu(QString::fromUtf8("&Операции"));
    miOps->setObjectName(QStringLiteral("miOps"));
    miOps->menuAction()->setVisible(false);
    miRegister =
        action(miOps, "miRegister", QString::fromUtf8("Зарегистрировать локально"), {}, 14);
    miRegisterRemote =
        action(miOps, "miRegisterRemote", QString::fromUtf8("Зарегистрировать удаленно"), {}, 15);
    SetTag(miRegisterRemote, 1);
    miRegister->setEnabled(false);
    miRegisterRemote->setEnabled(false);

    // After the hidden "Операции": it shows next to "Файл".
    auto* miEdit = menuBar()->addMenu(QString::fromUtf8("&Правка"));
    miEdit->setObjectName(QStringLiteral("miEdit"));
    editor_->AddEditCommands(miEdit);

    auto* miHelp = menuBar()->addMenu(QStringLiteral("?"));
    miHelp->setObjectName(QStringLiteral("miHelp"));
    auto* miMiniHelp = action(miHelp, "miMiniHelp", QString::fromUtf8("Краткая справка"),
                              QKeySequence(Qt::Key_F1), 6);
    miMiniHelp->setVisible(false);  // there is no short help to show
    auto* N1 = separator(miHelp, "N1");
    N1->setVisible(false);
    auto* miAbout = action(miHelp, "miAbout", QString::fromUtf8("О программе..."), {}, 7);

    // F10 opens the first menu, as on the desktops administrators know.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    menuKey->setObjectName(QStringLiteral("scMenuBar"));
    connect(menuKey, &QShortcut::activated, this, [this] {
        for (QAction* a : menuBar()->actions())
            if (a->isVisible() && a->isEnabled() && a->menu() != nullptr) {
                menuBar()->setActiveAction(a);
                return;
            }
    });

    auto wire = [this](QAction* a, void (TfrmATSPellar::*handler)()) {
        connect(a, &QAction::triggered, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    wire(miCreateNew, &TfrmATSPellar::miCreateNewClick);
    wire(miOpen, &TfrmATSPellar::miOpenClick);
    wire(miSave, &TfrmATSPellar::miSaveClick);
    wire(miSaveAs, &TfrmATSPellar::miSaveAsClick);
    wire(miEXIT, &TfrmATSPellar::miEXITClick);
    connect(miAbout, &QAction::triggered, this, [this] {
        Guarded([this] { ShowAboutBox(prompts_, AppPathsFor(ToSystem(options_.programPath))); });
    });
    for (QAction* a : {miRegister, miRegisterRemote})
        connect(a, &QAction::triggered, this,
                [this, a] { Guarded([this, a] { miRegisterClick(a); }); });
}

void TfrmATSPellar::FormCreate() {
    pDB->SetDropDownWidths();
    // Qt always draws the styled (themed) look, so the speed buttons are
    // given their raised form.
    for (QToolButton* b : findChildren<QToolButton*>()) b->setAutoRaise(false);
    editor_->SelectPage(0);
    ClearPages(false);
    SetModified(false);
    SetDocument(nullptr);
    settingsFileName_ = AppPathsFor(ToSystem(options_.programPath)).settingsFile;
    SetCurrentFile({});
    pDB->ApplyComboWidths();
    db_->Start(settingsFileName_);
    Guarded([this] { RebuildRecentFilesMenu(); });
    // Work a window lost (a crash, a kill) comes first; else a start-up file
    // that cannot be read is reported, and the window still becomes sizeable.
    bool restored = false;
    Guarded([this, &restored] { restored = OfferRecovery(); });
    if (!restored) Guarded([this] { OpenStartupConfiguration(); });
    setMinimumSize(kMinWidth, kMinHeight);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    RestorePlaces();
}

std::string TfrmATSPellar::ProgramFolder() const {
    std::string path = ToSystem(options_.programPath);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void TfrmATSPellar::OpenStartupConfiguration() {
    std::string p = options_.firstArgument;
    // A bare file name is looked for beside the program, never in the
    // current folder; a path with a folder is used as given.
    if (!p.empty() && p.find('/') == std::string::npos) p = ProgramFolder() + p;
    if (FileExists(p)) {
        OpenConfiguration(p);
        return;
    }
    if (FileExists(settingsFileName_)) {
        const std::string fromSettings = SettingsStartupFile();
        if (FileExists(fromSettings)) OpenConfiguration(fromSettings);
    }
}

void TfrmATSPellar::Guarded(const std::function<void()>& handler) {
    const WindowCommand command;
    RunGuarded(prompts_, handler);
}

void TfrmATSPellar::SetModified(bool flag) {
    config_.SetModified(flag);
    // Whatever clears the mark (a save, a read, New) makes the tables the
    // state that undoing back to clears it again.
    if (!flag) editor_->MarkSaved();
    if (flag)
        ScheduleRecovery();
    else
        DropRecovery();
    db_->cbDBIDsChange();
    miSave->setEnabled(flag);
    UpdateSaveTarget();
    ScheduleCheck();
}

bool TfrmATSPellar::SaveAsksForAName() const {
    // A configuration from the database, saved while disconnected, is given
    // a file by the user rather than one named like the office in whatever
    // folder the program runs from.
    return config_.currentFile().CurrentName.empty() ||
           (config_.IsIdentifier() && !IsDbConnected());
}

void TfrmATSPellar::UpdateSaveTarget() {
    if (lSaveTarget_ == nullptr) return;
    QString target;
    if (IsDbConnected()) {
        const QString id = db_->Identifier();
        target = id.isEmpty() ? QString::fromUtf8("Сохранение: БД (идентификатор не задан)")
                              : QString::fromUtf8("Сохранение: БД «%1»").arg(id);
    } else if (SaveAsksForAName()) {
        target = QString::fromUtf8("Сохранение: файл (имя будет запрошено)");
    } else {
        target = QString::fromUtf8("Сохранение: файл %1")
                     .arg(FromSystem(config_.currentFile().CurrentName));
    }
    lSaveTarget_->setText(target);
    lModified_->setText(config_.Modified() ? QString::fromUtf8("Есть несохранённые изменения")
                                           : QString());
}

void TfrmATSPellar::ConfigurationReplaced(bool fromDatabase) {
    // What the stored texts were is what the configuration before came from.
    db_->ForgetStored();
    config_.SetSource(fromDatabase, fromDatabase ? db_->DatabaseName() : std::string());
    // Whether Save asks for a name depends on where the configuration came from.
    UpdateSaveTarget();
}

void TfrmATSPellar::CommitCurrentEdit() {
    editor_->CommitCurrentEdit();
}

void TfrmATSPellar::ClearPages(bool keepLists) {
    editor_->ClearPages(keepLists);
}

void TfrmATSPellar::RefillPages() {
    editor_->RefillPages();
}

bool TfrmATSPellar::EditsModified(int group) const {
    return ats::gui::EditsModified(this, group);
}

void TfrmATSPellar::SetEditsModified(int group, bool flag) {
    ats::gui::SetEditsModified(this, group, flag);
}

void TfrmATSPellar::ClearEdits(int group) {
    ats::gui::ClearEdits(this, group);
}

QWidget* TfrmATSPellar::FocusedControl() const {
    return focusWidget();
}

void TfrmATSPellar::UpdateCaption() {
    const std::string& name = config_.currentFile().CurrentName;
    setWindowTitle(name.empty() ? kAppTitle
                                : kAppTitle + QStringLiteral(" - [") + FromSystem(name) +
                                      QStringLiteral("]"));
}

bool TfrmATSPellar::AskSave(bool keepMarkOnNo) {
    // What the user typed and still sees counts: the field being edited is
    // stored before anything asks, so "Да" saves it and "Нет" drops it.
    CommitCurrentEdit();
    if (!config_.Modified()) return true;
    const PromptButton answer = prompts_.message(
        {windowTitle(), QString::fromUtf8("Были произведены изменения! Сохранить?"),
         PromptIcon::Question, Yes | No | Cancel, No});
    if (answer == Yes) {
        miSaveClick();
        return !config_.Modified();
    }
    if (answer == No) {
        if (!keepMarkOnNo) SetModified(false);
        return true;
    }
    return false;
}

namespace {

// The first lines of a file, for a question that asks to compare two texts;
// a file that cannot be read shows why in their place.
QString startOfText(const std::filesystem::path& file) {
    constexpr std::size_t kBytes = 400;
    constexpr int kLines = 6;
    std::string bytes;
    try {
        bytes = ReadFileStart(file, kBytes);
    } catch (const std::exception& e) {
        return FromUtf8(e.what());
    }
    if (bytes.empty()) return QString::fromUtf8("(пусто)");
    std::string shown;
    int lines = 0;
    bool cut = bytes.size() == kBytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
            c = '\n';
        }
        if (c == '\n') {
            if (++lines == kLines) {
                cut = cut || i + 1 < bytes.size();
                break;
            }
            shown += '\n';
            continue;
        }
        // A NUL or a control character would end or garble the box's text.
        shown += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    QString text = ToQt(shown);
    if (cut) text += QString::fromUtf8("\n…");
    return text;
}

}  // namespace

bool TfrmATSPellar::RestoreAfterBrokenSave(const std::string& path, const SaveBackup& backup) {
    // Another user's file, or one in a folder others may write, is never
    // offered as the file's content; the lookups do not return one, so this
    // is a name that changed hands since.
    if (!IsOwnSaveBackup(backup.path)) return false;
    PromptButton answer = No;
    if (backup.stamped) {
        answer = prompts_.message(
            {kAppTitle,
             QString::fromUtf8("Сохранение файла \"%1\" было прервано, и файл может быть испорчен. "
                               "Его прежнее содержимое целиком сохранилось в копии \"%2\".\r\n\r\n"
                               "Восстановить файл из этой копии?")
                 .arg(FromSystem(path), FromSystem(backup.path.string())),
             PromptIcon::Warning, Yes | No, Yes});
    } else {
        // Found by the file's number on the disk alone: it may be the copy of
        // a deleted file whose number this one got, so the user compares.
        answer = prompts_.message(
            {kAppTitle,
             QString::fromUtf8(
                 "Сохранение файла \"%1\" было прервано, и файл может быть испорчен. "
                 "Резервная копия \"%2\" найдена только по номеру файла на диске и может быть "
                 "копией другого, уже удалённого файла. Сравните их начала.\r\n\r\n"
                 "Начало файла:\r\n%3\r\n\r\nНачало копии:\r\n%4\r\n\r\n"
                 "Восстановить файл из этой копии?")
                 .arg(FromSystem(path), FromSystem(backup.path.string()), startOfText(path),
                      startOfText(backup.path)),
             PromptIcon::Warning, Yes | No, No});
    }
    if (answer != Yes) return false;
    RestoreSaveBackup(path);
    return true;
}

bool TfrmATSPellar::OpenConfigFile(const std::string& path) {
    if (!FileExists(path)) throw std::runtime_error(std::string(kFileNotFoundText) + "\r\n" + path);
    // A save that was interrupted left the whole old text beside the file,
    // which may be part new and part old: offered back before anything reads it.
    if (const auto backup = LeftoverSaveBackup(path)) RestoreAfterBrokenSave(path, *backup);
    // A binary file or text without any section would open as an empty
    // configuration, and the next save would replace it: both are asked.
    // One pass over the file answers that and stamps it for the change
    // check of the saves; a file that cannot be read is reported as the
    // document's own read error below.
    bool foreign = false;
    ConfigurationSniffer sniffer;
    std::optional<FileStamp> stamp = RunBesideWindow(editor_->pc, OpeningText(path), [&] {
        return FileStamp::Of(path, [&sniffer](std::string_view piece) { sniffer.feed(piece); });
    });
    if (!sniffer.looksLikeConfiguration()) {
        const PromptButton answer = prompts_.message(
            {kAppTitle,
             QString::fromUtf8("Файл \"%1\" не похож на файл конфигурации. Открыть его как "
                               "пустую конфигурацию?")
                 .arg(FromSystem(path)),
             PromptIcon::Warning, Yes | No, No});
        if (answer != Yes) return false;
        foreign = true;
    }
    // Parsed beside the window; what it makes of a file it cannot read is
    // reported after the same steps as always.
    std::unique_ptr<IniDocument> document;
    std::exception_ptr readError;
    RunBesideWindow(editor_->pc, OpeningText(path), [&] {
        try {
            document = std::make_unique<IniDocument>(path);
        } catch (...) {
            readError = std::current_exception();
        }
    });
    SetCurrentFile(path);
    ConfigurationReplaced(false);
    config_.SetForeignFile(foreign ? path : std::string());
    SetDocument(nullptr);
    if (readError) {
        // The user gave up the configuration shown to open this one, whose
        // name is now where Save goes: the window is left without a
        // configuration, as at a start on such a file, never with the old
        // directions under the new name.
        ClearShownConfiguration();
        SetModified(false);
        std::rethrow_exception(readError);
    }
    SetDocument(std::move(document));
    // Stamped before the document read it: a change in between is asked
    // about at the next save, never missed.
    saveGuards_.RememberFile(config_.currentFile().CurrentName, std::move(stamp));
    return true;
}

void TfrmATSPellar::OpenConfiguration(const std::string& path) {
    if (!OpenConfigFile(path)) return;
    ReadConfiguration();
    SetModified(false);
}

bool TfrmATSPellar::ReadConfiguration() {
    bool filled = false;
    if (config_.document()) {
        try {
            std::unique_ptr<TransitConfiguration> read =
                RunBesideWindow(editor_->pc, QString::fromUtf8("Чтение конфигурации…"),
                                [document = config_.sharedDocument()] {
                                    return OpenedConfiguration::ReadTables(*document);
                                });
            config_.TakeTables(*read);
            // The tables before go beside the window too: a million lines
            // take a while to free.
            RunBesideWindow(editor_->pc, QString::fromUtf8("Чтение конфигурации…"),
                            [&read] { read.reset(); });
            RefillPages();
            filled = true;
        } catch (const std::exception& e) {
            prompts_.message(
                {kAppTitle + QString::fromUtf8(" - Чтение настроек"),
                 QString::fromUtf8("Ошибка при чтении \"%1\"!\r\n%2")
                     .arg(FromSystem(config_.currentFile().CurrentName), ExceptionText(e)),
                 PromptIcon::Error, Ok, Ok});
            // The name in the caption is where Save goes: the configuration
            // shown before must never be saved under it. The window starts
            // a new one instead.
            ClearShownConfiguration();
            SetCurrentFile({});
        }
    }
    UpdateCaption();
    return filled;
}

void TfrmATSPellar::ClearShownConfiguration() {
    editor_->SelectPage(0);
    ResetConfiguration(config_.incoming(), config_.outgoing());
    ClearPages(false);
    ConfigurationReplaced(false);
    SetDocument(nullptr);
}

void TfrmATSPellar::WriteConfiguration(const std::string& target,
                                       const std::optional<std::string>& identifier) {
    // Leaving the focused control and coming back stores the field.
    editor_->RunExitHandler(FocusedControl());
    bool replacingForeign = false;
    if (!IsDbConnected() && !config_.ForeignFile().empty() && target == config_.ForeignFile()) {
        const PromptButton answer = prompts_.message(
            {kAppTitle,
             QString::fromUtf8("Файл \"%1\" не похож на файл конфигурации. Заменить его "
                               "конфигурацией?")
                 .arg(FromSystem(target)),
             PromptIcon::Warning, Yes | No, No});
        if (answer != Yes) return;
        config_.SetForeignFile({});
        replacingForeign = true;  // nothing of that file is worth listing as lost
    }
    const bool toDatabase = IsDbConnected();
    const QString writing = QString::fromUtf8("Запись конфигурации…");
    std::unique_ptr<IniDocument> document = RunBesideWindow(
        editor_->pc, writing, [&] { return config_.WriteConfiguration(target, toDatabase); });
    if (!replacingForeign && !ConfirmWrite(target, *document)) return;
    SetDocument(std::move(document));
    SetCurrentFile(target);
    if (!IsDbConnected())
        AddRecentFile(std::filesystem::absolute(config_.currentFile().CurrentName)
                          .lexically_normal()
                          .string());
    bool saved = true;
    std::string storedUnder;
    if (IsDbConnected()) {
        // Every save goes to the database while it is connected, under the
        // identifier box's text whatever the target was.
        storedUnder = identifier ? *identifier : ToCp(db_->Identifier());
        auto text = RunBesideWindow(editor_->pc, writing, [document = config_.sharedDocument()] {
            return std::make_shared<const std::string>(document->produce());
        });
        saved = SaveToDb(storedUnder, std::move(text));
    } else {
        // Written, synced and stamped beside the window, which waits for all
        // of it: a save started always ends.
        const QString saving = QString::fromUtf8("Сохранение файла %1…").arg(FromSystem(target));
        const auto saveBeside = [&] {
            return RunBesideWindow(editor_->pc, saving,
                                   [document = config_.sharedDocument(), &target] {
                                       document->save();
                                       return FileStamp::Of(target);
                                   });
        };
        std::optional<FileStamp> stamp;
        try {
            stamp = saveBeside();
        } catch (const LeftoverBackupError& e) {
            // Nothing was written. Once the file is whole again, this save
            // writes over it as any other.
            if (!RestoreAfterBrokenSave(target, e.backup())) throw;
            stamp = saveBeside();
        }
        saveGuards_.RememberFile(target, std::move(stamp));
        prompts_.message(
            {QString::fromUtf8("Сохранение файла"),
             QString::fromUtf8("Файл \"%1\" сохранён успешно.").arg(FromSystem(target)),
             PromptIcon::Information, Ok, Ok});
    }
    if (saved) {
        if (toDatabase)
            config_.SetSource(target == cp1251::ToUtf8(storedUnder), db_->DatabaseName());
        else
            config_.SetSource(false, {});
        SetModified(false);
        // Everything typed is stored now; marks left set would raise Modified
        // again at the next commit with nothing new typed.
        SetEditsModified(kTagIncoming, false);
        SetEditsModified(kTagOutgoing, false);
    }
    UpdateCaption();
}

void TfrmATSPellar::SetDocument(std::unique_ptr<IniDocument> document) {
    // The document replaced holds every line of its text: on the largest
    // configuration freeing it is a stall of its own, so it is freed beside
    // the window (unless the check still reads it, which frees it then).
    std::shared_ptr<const IniDocument> replaced = config_.sharedDocument();
    config_.SetDocument(std::move(document));
    if (replaced) FreeBesideWindow(std::move(replaced));
    if (!config_.document()) return;
    // The first save asks what it would lose of this document. Checking it
    // while the administrator looks at the configuration spares the save
    // that wait; a document that stayed only a moment is not checked.
    ScheduleDocumentCheck(kDocumentCheckDelayMs);
}

void TfrmATSPellar::ScheduleDocumentCheck(int delayMs) {
    QTimer::singleShot(delayMs, this,
                       [this, shown = std::weak_ptr<const IniDocument>(config_.sharedDocument())] {
                           // Gone, or replaced by none meanwhile: nothing to check.
                           const auto still = shown.lock();
                           if (!still || still != config_.sharedDocument()) return;
                           // Work beside the window may be reading its check.
                           if (BesideWindowRunning())
                               ScheduleDocumentCheck(kBesideWindowRetryMs);
                           else
                               config_.CheckDocument();
                       });
}

void TfrmATSPellar::miCreateNewClick() {
    // Stored before the page is shown afresh, which would empty the field.
    CommitCurrentEdit();
    editor_->pcChange();
    if (!AskSave()) return;
    editor_->SelectPage(0);
    ResetConfiguration(config_.incoming(), config_.outgoing());
    ClearPages(false);
    ConfigurationReplaced(false);
    SetModified(false);
    SetCurrentFile({});
}

void TfrmATSPellar::miOpenClick() {
    CommitCurrentEdit();
    editor_->pcChange();
    const auto chosen =
        prompts_.openFile({{}, lastFolder_, openDialogName_, kFileFilter, kDefaultExtension});
    if (!chosen) return;
    openDialogName_ = *chosen;
    RememberFolderOf(*chosen);
    OpenChosenFile(*chosen);
}

void TfrmATSPellar::OpenChosenFile(const QString& chosen) {
    // Asked only once a file is chosen and found, so a cancelled dialog or a
    // wrong name leaves the changes as they were; they count as unsaved
    // until another configuration has really replaced them.
    const std::string path = ToSystem(chosen);
    if (!FileExists(path)) throw std::runtime_error(std::string(kFileNotFoundText) + "\r\n" + path);
    if (!AskSave(true)) return;
    OpenConfiguration(path);
}

void TfrmATSPellar::OpenDropped(const QList<QUrl>& urls) {
    // As Open: what was typed is stored first and counts as a change.
    CommitCurrentEdit();
    editor_->pcChange();
    for (const QUrl& url : urls)
        if (url.isLocalFile()) {
            OpenChosenFile(url.toLocalFile());
            return;
        }
    prompts_.message(
        {QString::fromUtf8("Открытие файла"),
         QString::fromUtf8("Открыть можно только файл конфигурации на этом компьютере, а "
                           "«%1» — не файл.")
             .arg(urls.isEmpty() ? QString() : urls.front().toDisplayString()),
         PromptIcon::Warning, Ok, Ok});
}

bool TfrmATSPellar::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QMainWindow::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* drop = static_cast<QDropEvent*>(event);
    // Text dragged within a field stays the field's; links are files to open.
    if (widget == nullptr || widget->window() != this || !drop->mimeData()->hasUrls())
        return QMainWindow::eventFilter(watched, event);
    // While a file is read or written beside the window nothing else opens.
    if (BesideWindowRunning()) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        // Opened once the drop has ended: its questions must not keep the
        // program the file came from waiting for the drop's end.
        QMetaObject::invokeMethod(
            this,
            [this, urls = drop->mimeData()->urls()] {
                Guarded([this, &urls] { OpenDropped(urls); });
            },
            Qt::QueuedConnection);
    }
    return true;
}

void TfrmATSPellar::miSaveClick() {
    CommitCurrentEdit();
    if (!SaveAsksForAName())
        WriteConfiguration(config_.currentFile().CurrentName);
    else
        miSaveAsClick();
}

void TfrmATSPellar::miSaveAsClick() {
    CommitCurrentEdit();
    const QString folder = lastFolder_.isEmpty() ? FromSystem(ProgramFolder()) : lastFolder_;
    const auto chosen = prompts_.saveFile({QString::fromUtf8("Сохранить как..."), folder,
                                           FromSystem(config_.currentFile().CurrentName),
                                           kFileFilter, kDefaultExtension});
    if (!chosen) return;
    RememberFolderOf(*chosen);
    const std::string target = ToSystem(*chosen);
    // The dialog does not ask (DontConfirmOverwrite), so this is the one
    // question. While connected nothing is written to the file; over the
    // open file itself Save's own questions hold.
    if (!IsDbConnected() && FileExists(target) && !IsOpenFile(target)) {
        const PromptButton answer = prompts_.message(
            {QString::fromUtf8("Сохранить как..."),
             QString::fromUtf8("Файл \"%1\" уже существует. Заменить его?").arg(*chosen),
             PromptIcon::Warning, Yes | No, No});
        if (answer != Yes) return;
    }
    WriteConfiguration(target);
}

bool TfrmATSPellar::IsOpenFile(const std::string& path) const {
    const std::string& open = config_.currentFile().CurrentName;
    if (open.empty() || config_.IsIdentifier()) return false;
    if (open == path) return true;
    // Another spelling of the same file: a relative path, a link, another
    // hard link.
    std::error_code error;
    return std::filesystem::equivalent(open, path, error);
}

void TfrmATSPellar::RememberFolderOf(const QString& chosen) {
    const std::filesystem::path path(ToSystem(chosen));
    if (path.has_parent_path())
        lastFolder_ = FromSystem(std::filesystem::absolute(path).parent_path().string());
}

void TfrmATSPellar::miEXITClick() {
    close();
}

bool TfrmATSPellar::FormCloseQuery() {
    return AskSave();
}

void TfrmATSPellar::FormClose() {
    db_->Close();
    SavePlaces();
    SetDocument(nullptr);
}

void TfrmATSPellar::closeEvent(QCloseEvent* event) {
    bool mayClose = false;
    Guarded([&] { mayClose = FormCloseQuery(); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    Guarded([this] { FormClose(); });
    event->accept();
}

}  // namespace ats::gui
