// The database panel of the window over a real settings database: connect,
// the panel's states, the identifier list, load and store by identifier,
// creation, Enter keys, the idle time-out and the initialisation error.

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTableView>
#include <filesystem>
#include <stdexcept>

#include "config/file_io.h"
#include "db_window_fixture.h"
#include "gui/error_report.h"
#include "settings/app_settings.h"

namespace ats::gui::test {
namespace {

using ats::test::Arg;

// Enabled state of the panel's controls, by name, for one connection state.
void ExpectPanelState(ats::gui::DbPanel& p, bool connected, const char* where) {
    // The flag tells in which of the two states a control is enabled, so one comparison, connected
    // == enabledWhenConnected, covers both. For btDBConnect (false) it expects disabled when
    // connected (true == false) and enabled when disconnected (false == false). A control whose
    // state also depends on something else does not fit this table.
    const struct {
        const char* name;
        QWidget* control;
        bool enabledWhenConnected;
    } controls[] = {
        {"lDBConnectString", p.lDBConnectString, false},
        {"cbDBConnectString", p.cbDBConnectString, false},
        {"lDBUser", p.lDBUser, false},
        {"edDBUser", p.edDBUser, false},
        {"lDBPass", p.lDBPass, false},
        {"edDBPass", p.edDBPass, false},
        {"btDBConnect", p.btDBConnect, false},
        {"btCreateDB", p.btCreateDB, false},
        {"Label16", p.Label16, true},
        {"cbDBIDs", p.cbDBIDs, true},
        {"btDBDisconnect", p.btDBDisconnect, true},
    };
    for (const auto& c : controls)
        EXPECT_EQ(c.control->isEnabled(), connected == c.enabledWhenConnected)
            << where << ": " << c.name;
    // Enabled in both states, so these two stand outside the table, whose flag would demand a
    // change on connecting. The label's text and colour carry the state instead.
    EXPECT_TRUE(p.pDBRight->isEnabled()) << where;
    EXPECT_TRUE(p.lDBInfo->isEnabled()) << where;
    EXPECT_EQ(p.lDBInfo->text(), connected ? kConnected : kNotConnected) << where;
    EXPECT_EQ(p.lDBInfo->palette().color(QPalette::WindowText),
              connected ? QColor(0, 128, 0) : QColor(255, 0, 0))
        << where;
    // Load and save are checked here for the disconnected state alone. While connected they also
    // depend on the text of the identifier box: btLoadID is enabled for a listed name and disabled
    // for "gamma" before it is stored, so the tests check them where they type an identifier.
    if (!connected) {
        EXPECT_FALSE(p.btLoadID->isEnabled()) << where;
        EXPECT_FALSE(p.btSaveID->isEnabled()) << where;
    }
}

// The fixture hides the widget class of the same name from here on, which is then reached as
// ats::gui::DbPanel. Its Store and Stored hide those of DbWindowTest as well, whatever their
// parameters, so a call here must give the data type and the column.
class DbPanel : public DbWindowTest {
protected:
    // Takes the data type as an argument, where the helper of the base class fixes it at 2, so
    // that a test can plant a row of another type. It attaches to the file at dbPath, so
    // MakeDatabase has to come first.
    void Store(const std::string& id, int type, const std::string& text) {
        Others("SELECT * FROM SP_SETDATABYID(?, ?, ?)",
               {Arg::str(id), Arg::num(type), Arg::blob(text)});
    }
    // The column is pasted into the statement, since a column name cannot be a bound parameter; a
    // list such as "DATATYPE, DATAMODIFIED" works too and comes back joined as "2|1". The
    // identifier is bound, so quotes in it need no escaping.
    std::string Stored(const std::string& id, const char* column) {
        return Others(std::string("SELECT ") + column + " FROM TB_OFFICE_DATA WHERE PKEY = ?",
                      {Arg::str(id)});
    }
};

TEST_F(DbPanel, ConnectListLoadStoreAndDisconnectThroughThePanel) {
    MakeDatabase(ats::test::kRequiredRelease);
    Store("alpha", 2, MakeConfigText(2, 1, 2));
    Store("beta", 2, MakeConfigText(1, 0, 0));
    Start();
    ExpectPanelState(panel(), false, "at start");

    prompts.answer(Ok);  // nothing stored under a name that differs in case only
    prompts.answer(Ok);  // stored
    ConnectThroughPanel();
    ExpectPanelState(panel(), true, "connected");
    EXPECT_EQ(QApplication::focusWidget(), panel().cbDBIDs);
    // Sorted before comparing, so the test does not depend on the order in which the database
    // returns the identifiers.
    QStringList ids = Ids();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"alpha", "beta"}));

    // The list matches without regard to case, the database lookup is exact.
    TypeId(QStringLiteral("ALPHA"));
    EXPECT_TRUE(panel().btLoadID->isEnabled());
    EXPECT_TRUE(panel().btSaveID->isEnabled());
    Click(panel().btLoadID);
    EXPECT_EQ(LastMessage().caption, q("Открытие настроек"));
    EXPECT_EQ(LastMessage().text, q("Настройки с идентификатором \"ALPHA\" в БД не найдены!"));
    EXPECT_EQ(LastMessage().icon, PromptIcon::Error);
    EXPECT_TRUE(w->currentFile().CurrentName.empty());
    EXPECT_EQ(panel().cbDBIDs->currentText(), QStringLiteral("ALPHA"));  // as typed

    TypeId(QStringLiteral("alpha"));
    Click(panel().btLoadID);
    EXPECT_EQ(w->currentFile().CurrentName, "alpha");
    EXPECT_EQ(w->windowTitle(), kAppTitle + QStringLiteral(" - [alpha]"));
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(Rows(Control<QListWidget>(in(), "lbNamesIn")), (std::vector<QString>{"in1", "in2"}));
    // The text the window produces after loading equals the stored text byte for byte, so loading
    // and writing out again lose or reorder nothing.
    EXPECT_EQ(w->GetConfigText(), MakeConfigText(2, 1, 2));
    EXPECT_EQ(Stored("alpha", "DATAMODIFIED"), "1");  // only the exchange takes it

    // Stored under the identifier box's text with data type 2.
    TypeId(QStringLiteral("gamma"));
    EXPECT_FALSE(panel().btLoadID->isEnabled());
    Click(panel().btSaveID);
    EXPECT_EQ(LastMessage().caption, q("Сохранение настроек"));
    EXPECT_EQ(LastMessage().text, q("Настройки с идентификатором \"gamma\" сохранены успешно."));
    EXPECT_EQ(LastMessage().icon, PromptIcon::Information);
    EXPECT_EQ(Stored("gamma", "DATATYPE, DATAMODIFIED"), "2|1");
    EXPECT_EQ(Stored("gamma", "TEXTDATA"), Stored("alpha", "TEXTDATA"));
    EXPECT_EQ(w->currentFile().CurrentName, "gamma");
    EXPECT_TRUE(Ids().contains(QStringLiteral("gamma")));
    EXPECT_TRUE(panel().btLoadID->isEnabled());  // the list was refreshed
    // The two answers queued before connecting were enough: one for the failed load of "ALPHA",
    // one for the save of "gamma". Connecting, loading "alpha" and refreshing the list asked
    // nothing.
    EXPECT_EQ(prompts.unscripted, 0);

    Click(panel().btDBDisconnect);
    EXPECT_FALSE(w->IsDbConnected());
    ExpectPanelState(panel(), false, "disconnected");
    EXPECT_EQ(Ids().size(), 3);  // the list keeps its entries

    // Closing the window while connected disconnects and frees the session,
    // and the connection that reads what the exchange has taken.
    const std::string otherAttachments =
        "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
        "AND MON$USER NOT IN ('Cache Writer', 'Garbage Collector')";
    // The connect fields are not filled again: they still hold the string, user and password of
    // the first connect.
    Click(panel().btDBConnect);
    ASSERT_TRUE(w->IsDbConnected());
    // The query leaves out its own attachment through CURRENT_CONNECTION and the engine's two
    // background users, so the 2 are the window's own. It is polled because the second connection
    // may come up after the click has returned.
    QTRY_COMPARE_WITH_TIMEOUT(Others(otherAttachments), std::string("2"), 5000);
    EXPECT_TRUE(w->close());
    EXPECT_EQ(w->dbATS(), nullptr);
    // Not polled, unlike the count above: both connections have to be gone by the time close()
    // returns.
    EXPECT_EQ(Others(otherAttachments), "0");
}

TEST_F(DbPanel, AFailedAttachStillWritesTheHistoryWithItsStringOnTop) {
    Start();
    const QString missing = QString::fromStdString((dir->path() / "missing.fdb").string());
    const QString other = QString::fromStdString((dir->path() / "other.fdb").string());
    // The third string is the first one in upper case, so three failed connects must leave two
    // history entries. Neither file is ever created, which makes each attach fail.
    for (const QString& s : {missing, other, missing.toUpper()}) {
        prompts.answer(Ok);
        FillConnect(s);
        Click(panel().btDBConnect);
        EXPECT_FALSE(w->IsDbConnected());
        EXPECT_EQ(LastMessage().caption, kAppTitle);
        EXPECT_EQ(LastMessage().icon, PromptIcon::Error);
        EXPECT_TRUE(LastMessage().text.startsWith(q("Ошибка при подключении к БД:\r\n\r\n")))
            << LastMessage().text.toStdString();
        // Something must follow the fixed prefix, or the user would see a heading without the
        // reason.
        EXPECT_GT(LastMessage().text.size(), q("Ошибка при подключении к БД:\r\n\r\n").size());
        ExpectPanelState(panel(), false, "after a failed attach");
    }
    // The same string in another case replaces the older entry.
    QStringList history;
    for (int i = 0; i < panel().cbDBConnectString->count(); ++i)
        history << panel().cbDBConnectString->itemText(i);
    // The newest string comes first. The list grows from {missing} to {other, missing}; the
    // upper-case string then removes the old "missing" and goes on top, giving {MISSING, other}.
    EXPECT_EQ(history, (QStringList{missing.toUpper(), other}));
    EXPECT_EQ(panel().cbDBConnectString->currentText(), missing.toUpper());

    // Read back from the settings file rather than from the box, which proves that the history was
    // written although no attach succeeded.
    const settings::DbHistory saved = settings::LoadDbHistory(w->SettingsFileName());
    EXPECT_EQ(saved.list, (std::vector<std::string>{ToCp(missing.toUpper()), ToCp(other)}));
    EXPECT_EQ(saved.user, ats::test::kEmbeddedUser);
}

// The database exists and could be attached, so a refusal to connect here can come from the failed
// write alone. The window has to be started before the folder is made, as it supplies the settings
// file's name.
TEST_F(DbPanel, AHistoryThatCannotBeWrittenStopsTheConnectBeforeTheAttach) {
    MakeDatabase(ats::test::kRequiredRelease);
    Start();
    // A folder where the settings file should be: writing it fails.
    std::filesystem::create_directories(w->SettingsFileName());
    prompts.answer(Ok);
    FillConnect(QString::fromStdString(dbPath));
    Click(panel().btDBConnect);
    EXPECT_FALSE(w->IsDbConnected());
    // Exactly one message: the write error ends the command, and no attach error follows it.
    ASSERT_EQ(MessagesAsked(), 1);
    EXPECT_EQ(LastMessage().caption, kAppTitle);
    EXPECT_EQ(LastMessage().icon, PromptIcon::Error);
    EXPECT_FALSE(LastMessage().text.startsWith(q("Ошибка при подключении")));
    // The new string is on top of the box's list even though saving that list failed.
    EXPECT_EQ(panel().cbDBConnectString->itemText(0), QString::fromStdString(dbPath));
    ExpectPanelState(panel(), false, "after the write failure");
}

// Watches a control for the moments it becomes enabled.
class EnabledWatch : public QObject {
public:
    explicit EnabledWatch(QWidget* w) : w_(w) { w->installEventFilter(this); }
    int becameEnabled = 0;

protected:
    // EnabledChange is sent for both directions and after the new state is set, so isEnabled()
    // tells enabling from disabling. Returning false lets the event go on to the control, whose
    // behaviour stays as it was.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == w_ && e->type() == QEvent::EnabledChange && w_->isEnabled()) ++becameEnabled;
        return false;
    }

private:
    QWidget* w_;
};

TEST_F(DbPanel, AConnectWhileConnectedClosesTheOldConnectionFirst) {
    MakeDatabase(ats::test::kRequiredRelease);
    Start();
    ConnectThroughPanel();
    // Created once the panel is connected, when the button is already disabled, so the changes
    // made by the first connect are not counted.
    EnabledWatch watch(panel().btDBConnect);
    // The button is disabled while connected, so no click reaches it; its
    // command is run through the button's signal all the same.
    emit panel().btDBConnect->clicked();
    EXPECT_TRUE(w->IsDbConnected());
    // Closing the old session enables the button once, and the new connection disables it again,
    // which is not counted. A count of 0 would mean that the second connect went ahead without
    // passing through a disconnect.
    EXPECT_EQ(watch.becameEnabled, 1);  // the panel passed through the disconnected state
    ExpectPanelState(panel(), true, "connected again");
    // Connecting twice with the same string leaves a single history entry.
    EXPECT_EQ(panel().cbDBConnectString->count(), 1);
    EXPECT_EQ(MessagesAsked(), 0);
}

TEST_F(DbPanel, EnterConnectsFromEachConnectFieldAndLoadsFromTheIdentifierBox) {
    MakeDatabase(ats::test::kRequiredRelease);
    Store("alpha", 2, MakeConfigText(1, 1, 1));
    Start();
    int returnsSeen = 0;
    // Counts the line edits' own Enter signals, which must stay at 0: the panel acts on the key
    // before the line edits report it. Code that relied on returnPressed in these four fields
    // would therefore not run.
    for (QLineEdit* e : {panel().edDBUser, panel().edDBPass, panel().cbDBConnectString->lineEdit(),
                         panel().cbDBIDs->lineEdit()})
        QObject::connect(e, &QLineEdit::returnPressed, [&] { ++returnsSeen; });

    FillConnect(QString::fromStdString(dbPath));
    const struct {
        const char* name;
        QWidget* field;
    } fields[] = {{"cbDBConnectString", panel().cbDBConnectString},
                  {"edDBUser", panel().edDBUser},
                  {"edDBPass", panel().edDBPass}};
    for (const auto& f : fields) {
        // In the first round nothing is connected yet, so this button is disabled and the click
        // does nothing; in the later rounds it ends the connection made by the round before.
        Click(panel().btDBDisconnect);
        ASSERT_FALSE(w->IsDbConnected()) << f.name;
        Focus(f.field);
        Key(Qt::Key_Return);
        EXPECT_TRUE(w->IsDbConnected()) << f.name;
    }
    EXPECT_EQ(panel().edDBUser->text().toStdString(), ats::test::kEmbeddedUser);

    // A text that is not listed: Enter does nothing.
    TypeId(QStringLiteral("nobody"));
    Key(Qt::Key_Return);
    EXPECT_EQ(MessagesAsked(), 0);
    EXPECT_TRUE(w->currentFile().CurrentName.empty());
    TypeId(QStringLiteral("alpha"));
    // Key_Enter is the key of the numeric keypad, Key_Return the main one used above; both have to
    // work.
    Key(Qt::Key_Enter);
    EXPECT_EQ(w->currentFile().CurrentName, "alpha");
    EXPECT_EQ(panel().cbDBIDs->currentText(), QStringLiteral("alpha"));
    EXPECT_EQ(returnsSeen, 0);
    EXPECT_EQ(MessagesAsked(), 0);
}

TEST_F(DbPanel, IdentifiersAreStoredAndLoadedExactlyAsTyped) {
    MakeDatabase(ats::test::kRequiredRelease);
    Start();
    ConnectThroughPanel();
    // Texts that would break if they were pasted into a statement, trimmed, or converted wrongly:
    // quotes with a second statement, leading blanks, characters outside ASCII, and parameter
    // marks.
    const char* const ids[] = {
        "o'f\"f'; DELETE FROM TB_OFFICE_DATA; --",
        "  office",
        "Офис №1 «Центр»",
        ":INDATA ?",
    };
    int n = 0;
    for (const char* utf8 : ids) {
        // The row is looked up by the converted bytes, while the window's current name is compared
        // with the UTF-8 text further down: the two sides hold the identifier in different
        // encodings.
        const std::string id = cp(utf8);
        ++n;
        // The first number grows with each round, so every configuration has a different count of
        // incoming names (1 to 4) and a load that brought back an earlier one would be noticed.
        OpenText(MakeConfigText(n, 1, 1), "c" + std::to_string(n) + ".def");
        prompts.answer(Ok);
        TypeId(q(utf8));
        Click(panel().btSaveID);
        EXPECT_EQ(LastMessage().icon, PromptIcon::Information) << utf8;
        EXPECT_EQ(Stored(id, "DATATYPE"), "2") << utf8;
        const std::string stored = Stored(id, "TEXTDATA");
        EXPECT_EQ(stored, w->GetConfigText()) << utf8;

        // Starts an empty configuration, so that the name and text checked below can come from the
        // load alone and not from what was just saved.
        Action("miCreateNew")->trigger();
        TypeId(q(utf8));
        Click(panel().btLoadID);
        EXPECT_EQ(w->currentFile().CurrentName, utf8) << utf8;
        EXPECT_EQ(w->GetConfigText(), stored) << utf8;
        EXPECT_EQ(Rows(Control<QListWidget>(in(), "lbNamesIn")).size(), std::size_t(n)) << utf8;
    }
    // One row for each identifier: none of them overwrote another, and the statement inside the
    // first one deleted nothing.
    EXPECT_EQ(Others("SELECT COUNT(*) FROM TB_OFFICE_DATA"), "4");
    EXPECT_EQ(prompts.unscripted, 0);

    // Blanks only: refused before anything is stored, and the edit stays unsaved.
    Type(Control<QLineEdit>(in(), "edNameIn"), QStringLiteral("x"));
    ASSERT_TRUE(w->Modified());
    prompts.answer(Ok);
    TypeId(QStringLiteral("   "));
    // Blanks do not disable the button; the refusal comes from the save command itself.
    EXPECT_TRUE(panel().btSaveID->isEnabled());
    Click(panel().btSaveID);
    EXPECT_EQ(LastMessage().caption, q("Сохранение настроек"));
    EXPECT_EQ(LastMessage().text, q("Не задан идентификатор настроек!"));
    EXPECT_EQ(LastMessage().icon, PromptIcon::Error);
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(Others("SELECT COUNT(*) FROM TB_OFFICE_DATA"), "4");
}

// The engine compares identifiers without their trailing blanks: "office "
// would be the row of "office". Storing under one is refused, from the
// panel's button and from the File menu's saves alike, saying why, and so is
// one longer than the column; nothing is stored and the edit stays unsaved.
// A row stored with a trailing blank before is listed and loaded as it is.
TEST_F(DbPanel, AnIdentifierTheEngineWouldMeetAnotherWithIsRefused) {
    MakeDatabase(ats::test::kRequiredRelease);
    Store("office", 2, MakeConfigText(1, 1, 1));
    // Written with a plain INSERT, since the window refuses to store under such a name. Together
    // with "office" this makes the two rows counted after the refusals.
    Others(
        "INSERT INTO TB_OFFICE_DATA (PKEY, DATATYPE, DATAMODIFIED, TEXTDATA) "
        "VALUES ('old ', 2, 1, '[Common]\r\n')");
    OpenText(MakeConfigText(2, 2, 2));
    ConnectThroughPanel();
    Type(Control<QLineEdit>(in(), "edNameIn"), QStringLiteral("x"));
    ASSERT_TRUE(w->Modified());
    // The reason is a fragment looked for in the message. The last identifier is ten digits five
    // times over plus one more, 51 characters, just one above the limit of 50.
    const struct {
        const char* id;
        const char* reason;
    } refused[] = {
        {"office ", "оканчивается пробелом"},
        {"office   ", "«office » и «office» были бы одной записью"},
        {"123456789012345678901234567890123456789012345678901", "длиннее 50 символов (51)"},
    };
    for (const auto& r : refused) {
        for (const char* command : {"btSaveID", "miSave", "miSaveAs"}) {
            SCOPED_TRACE(std::string(r.id) + " " + command);
            // The nine rounds give similar messages, so the count is taken first: without a new
            // message the checks below would read the one of the round before and pass.
            const int asked = MessagesAsked();
            const std::string nameBefore = w->currentFile().CurrentName;
            // Save As opens a file dialog as well, even when the text is bound for the database,
            // and that dialog needs an answer of its own.
            if (std::string(command) == "miSaveAs")
                prompts.answerDialog(QString::fromStdString((*dir / "other.def").string()));
            prompts.answer(Ok);
            TypeId(q(r.id));
            // The completion list that "office" opens takes the next click.
            if (QWidget* popup = QApplication::activePopupWidget()) popup->hide();
            if (std::string(command) == "btSaveID") {
                Click(panel().btSaveID);
                // Refused before the configuration took the identifier's name.
                EXPECT_EQ(w->currentFile().CurrentName, nameBefore);
            } else {
                Action(command)->trigger();
            }
            ASSERT_GT(MessagesAsked(), asked);
            EXPECT_EQ(LastMessage().caption, q("Сохранение настроек"));
            EXPECT_NE(LastMessage().text.indexOf(q(r.reason)), -1)
                << LastMessage().text.toStdString();
            EXPECT_EQ(LastMessage().icon, PromptIcon::Error);
            EXPECT_TRUE(w->Modified());
        }
    }
    EXPECT_EQ(Others("SELECT COUNT(*) FROM TB_OFFICE_DATA"), "2");
    // Still the (1, 1, 1) text stored at the start and not the open (2, 2, 2) one, so no refused
    // save reached the row that the engine would have matched.
    EXPECT_EQ(Stored("office", "TEXTDATA"), MakeConfigText(1, 1, 1));

    // The row stored with its blank: listed and loaded as the engine matches it.
    EXPECT_TRUE(Ids().contains(QStringLiteral("old ")));
    prompts.answer(Yes);  // the unsaved edit is given up
    TypeId(QStringLiteral("old "));
    Click(panel().btLoadID);
    EXPECT_EQ(w->currentFile().CurrentName, "old ");
    EXPECT_FALSE(w->Modified());
}

TEST_F(DbPanel, AnIdentifierOfTheOtherScenarioIsNotListedUntilStoredHere) {
    MakeDatabase(ats::test::kRequiredRelease);
    // Data type 1 keeps this row off the list, which shows rows of type 2, but its key is still
    // taken in the table.
    Store("mini", 1, "[MiniATS]\r\n");
    Store("transit", 2, MakeConfigText(1, 0, 0));
    Start();
    ConnectThroughPanel();
    EXPECT_EQ(Ids(), (QStringList{"transit"}));
    TypeId(QStringLiteral("mini"));
    EXPECT_FALSE(panel().btLoadID->isEnabled());
    Key(Qt::Key_Return);
    EXPECT_TRUE(w->currentFile().CurrentName.empty());

    OpenText(MakeConfigText(2, 2, 2));
    prompts.answer(Yes);  // "mini" holds another configuration: replace it
    prompts.answer(Ok);
    TypeId(QStringLiteral("mini"));
    Click(panel().btSaveID);
    EXPECT_EQ(Stored("mini", "DATATYPE"), "2");
    EXPECT_EQ(Stored("mini", "TEXTDATA"), MakeConfigText(2, 2, 2));
    // The save changed the row's type from 1 to 2, so the refreshed list now has it and loading
    // becomes possible.
    QStringList ids = Ids();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"mini", "transit"}));
    EXPECT_TRUE(panel().btLoadID->isEnabled());
}

TEST_F(DbPanel, LoadingOverUnsavedChangesAsksFirst) {
    MakeDatabase(ats::test::kRequiredRelease);
    Store("alpha", 2, MakeConfigText(2, 1, 2));
    const auto file = OpenText(MakeConfigText(1, 1, 1));
    ConnectThroughPanel();
    Control<QLineEdit>(in(), "edNameIn")->clear();
    Type(Control<QLineEdit>(in(), "edNameIn"), QStringLiteral("changed"));
    TypeId(QStringLiteral("alpha"));  // leaving the field stores it
    ASSERT_TRUE(w->Modified());
    const std::string fileName = w->currentFile().CurrentName;
    ASSERT_EQ(fileName, file.string());

    // No and Cancel have the same effect here: the name, the unsaved mark and the edited direction
    // all stay.
    for (PromptButton answer : {No, Cancel}) {
        prompts.answer(answer);
        Click(panel().btLoadID);
        const MessageRequest& asked = LastMessage();
        EXPECT_EQ(asked.caption, kAppTitle);
        EXPECT_EQ(asked.text,
                  ToQt(fileName) + q("\r\nБыли произведены изменения! Они будут утеряны "
                                     "при загрузке новых настроек. Продолжить?"));
        EXPECT_EQ(asked.icon, PromptIcon::Question);
        EXPECT_EQ(asked.buttons, unsigned(Yes | No | Cancel));
        EXPECT_EQ(w->currentFile().CurrentName, fileName);
        EXPECT_TRUE(w->Modified());
        EXPECT_EQ(Rows(Control<QListWidget>(in(), "lbNamesIn")), (std::vector<QString>{"changed"}));
    }
    prompts.answer(Yes);
    Click(panel().btLoadID);
    EXPECT_EQ(w->currentFile().CurrentName, "alpha");
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(Rows(Control<QListWidget>(in(), "lbNamesIn")), (std::vector<QString>{"in1", "in2"}));
    EXPECT_EQ(prompts.unscripted, 0);
}

TEST_F(DbPanel, EverySaveGoesToTheDatabaseWhileConnected) {
    MakeDatabase(ats::test::kRequiredRelease);
    const auto file = OpenText(MakeConfigText(1, 1, 1));
    // Kept to show that a save while connected leaves the open file's bytes alone.
    const std::string before = ats::test::readFileBytes(file);
    ConnectThroughPanel();
    TypeId(QStringLiteral("office"));
    Control<QLineEdit>(in(), "edNameIn")->clear();
    Type(Control<QLineEdit>(in(), "edNameIn"), QStringLiteral("renamed"));
    prompts.answer(Ok);
    // Triggered while the name field still has the focus; the stored text must hold "renamed" all
    // the same, so the save also takes in a field that has not been left.
    Action("miSave")->trigger();
    EXPECT_EQ(ats::test::readFileBytes(file), before);
    EXPECT_EQ(LastMessage().text, q("Настройки с идентификатором \"office\" сохранены успешно."));
    EXPECT_EQ(Stored("office", "TEXTDATA"), w->GetConfigText());
    EXPECT_NE(w->GetConfigText().find("Name=renamed"), std::string::npos);
    // The target still becomes the current name; the text went to the database.
    EXPECT_EQ(w->currentFile().CurrentName, file.string());
    EXPECT_FALSE(w->Modified());
}

TEST_F(DbPanel, CreationOverAnExistingFileFailsWithTheCreationMessage) {
    MakeDatabase(ats::test::kRequiredRelease);
    Start();
    prompts.answer(Ok);
    FillConnect(QString::fromStdString(dbPath));
    Click(panel().btCreateDB);
    EXPECT_FALSE(w->IsDbConnected());
    ASSERT_EQ(MessagesAsked(), 1);
    const QString prefix =
        q("Ошибка при создании БД '%1':\r\n\r\n").arg(QString::fromStdString(dbPath));
    EXPECT_TRUE(LastMessage().text.startsWith(prefix)) << LastMessage().text.toStdString();
    EXPECT_GT(LastMessage().text.size(), prefix.size());
    EXPECT_EQ(LastMessage().caption, kAppTitle);
    EXPECT_EQ(LastMessage().icon, PromptIcon::Error);
    ExpectPanelState(panel(), false, "after the failed creation");
    // The table can still be queried and is empty, as MakeDatabase left it; a file created anew in
    // its place would not have it.
    EXPECT_EQ(Others("SELECT COUNT(*) FROM TB_OFFICE_DATA"), "0");  // the file is untouched
}

TEST_F(DbPanel, TheIdleTimeOutClosesTheSessionAndThePanelFollows) {
    MakeDatabase(ats::test::kRequiredRelease);
    StartOptions options{QString::fromStdString(ProgramPath().string()), {}};
    options.dbIdleTimeout = std::chrono::milliseconds(1000);
    StartWith(options);
    // Activity inside every period keeps the session: each opening of the
    // identifier list reads the identifiers afresh.
    ConnectThroughPanel();
    // 25 rounds of at least 100 ms last 2.5 s, longer than two periods of 1000 ms. A session that
    // ignored this activity would therefore end inside the loop and fail the assertion there.
    for (int i = 0; i < 25; ++i) {
        panel().cbDBIDs->showPopup();
        panel().cbDBIDs->hidePopup();
        QTest::qWait(100);
        ASSERT_TRUE(w->IsDbConnected()) << "after " << i << " refreshes";
    }
    // Without activity it ends by itself within two periods.
    QTRY_VERIFY_WITH_TIMEOUT(!w->IsDbConnected(), 10000);
    ExpectPanelState(panel(), false, "after the time-out");
    EXPECT_EQ(MessagesAsked(), 0);
}

TEST_F(DbPanel, WithoutSessionObjectsThePanelIsHiddenAndFilesStillWork) {
    StartOptions options{QString::fromStdString(ProgramPath().string()), {}};
    options.recoveryFolder = dir->path() / "recovery";
    // Stands for a client library that cannot be loaded: the exception's text must appear in the
    // message, and the window must open without a session.
    options.createDbSession = []() -> std::unique_ptr<db::DbSession> {
        throw std::runtime_error("libfbclient.so.2: cannot open shared object file");
    };
    w = std::make_unique<TfrmATSPellar>(prompts, options);
    w->show();
    ASSERT_EQ(MessagesAsked(), 1);
    EXPECT_EQ(LastMessage().text,
              q("Ошибка инициализации поддержки работы с БД: \"libfbclient.so.2: cannot open "
                "shared object file\"\r\n\r\nПри работе будут доступны только операции с "
                "файлами."));
    EXPECT_EQ(LastMessage().caption, kAppTitle);
    EXPECT_EQ(LastMessage().icon, PromptIcon::Error);
    EXPECT_EQ(w->dbATS(), nullptr);
    EXPECT_FALSE(panel().isVisible());
    for (QWidget* c : panel().findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    EXPECT_FALSE(w->IsDbConnected());

    const auto file = OpenText(MakeConfigText(1, 1, 1));
    const auto copy = dir->path() / "copy.def";
    prompts.answerDialog(QString::fromStdString(copy.string()));
    prompts.answer(Ok);
    Action("miSaveAs")->trigger();
    EXPECT_EQ(ats::test::readFileBytes(copy), MakeConfigText(1, 1, 1));
    EXPECT_TRUE(LastMessage().text.startsWith(q("Файл \"")));
    // The initialisation error and the confirmation of the save; opening the file added none.
    EXPECT_EQ(MessagesAsked(), 2);  // the initialisation message came once
}

// A configuration loaded from the database replaces the open one with every
// filter empty: one typed for the file before would hide its directions.
TEST_F(DbPanel, LoadingFromTheDatabaseEmptiesTheFilters) {
    MakeDatabase(ats::test::kRequiredRelease);
    Store("office", 2, MakeConfigText(3, 2, 3));
    Start();
    OpenText(MakeConfigText(2, 2, 2));
    for (const auto& [page, filter] :
         {std::pair{0, "edFilterIn"}, std::pair{2, "edRoutesInFilter"}}) {
        // The page is brought to the front first, since the mouse and keyboard input that follows
        // needs a filter box that is showing.
        UserClickTab(page);
        UserClick(Control<QLineEdit>(filter));
        UserType("999");
    }
    ConnectThroughPanel();
    TypeId(QStringLiteral("office"));
    Click(panel().btLoadID);
    ASSERT_EQ(w->currentFile().CurrentName, "office");
    for (const char* filter : {"edFilterIn", "edRoutesInFilter"})
        EXPECT_EQ(Control<QLineEdit>(filter)->text(), QString()) << filter;
    auto* names = Control<QListWidget>("lbNamesIn");
    ASSERT_EQ(names->count(), 3);
    for (int r = 0; r < names->count(); ++r) EXPECT_FALSE(names->isRowHidden(r)) << r;
    auto* grid = Control<QTableView>("tvRoutes");
    // The row count is settled before the loop, so a grid with no rows cannot pass as one with
    // nothing hidden. The 3 matches the last number given to MakeConfigText.
    ASSERT_EQ(grid->model()->rowCount(), 3);
    for (int r = 0; r < 3; ++r) EXPECT_FALSE(grid->isRowHidden(r)) << r;
    EXPECT_FALSE(Control<QLabel>("lRoutesFilterNote")->isVisible());
}

}  // namespace
}  // namespace ats::gui::test
