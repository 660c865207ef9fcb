// The release check after a connect and the update wizard, driven offscreen
// with the questions answered by the test.

#include <optional>

#include "db/update_run.h"
#include "db_window_fixture.h"
#include "gui/error_report.h"

namespace ats::gui::test {
namespace {

// Drives the window's connect and create buttons against real database files and checks which
// stored release lets the connection stay. Answers to the expected questions are queued first,
// because the click runs the whole check, including the update wizard, before it returns. The
// tests then read what was asked, what the wizard showed and what the database holds. The three
// tests cover connections settled without an update, an update that skips a failed statement, and
// a new database built from nothing.
const QString kWizardCaption = QString::fromUtf8("Обновление БД");

class ReleaseCheck : public DbWindowTest {
protected:
    // Reads the numeric column of the DBRELEASE row as text, so callers compare it with
    // std::to_string of a number. The same row also has a STRVALUE, checked separately below.
    std::string Release() {
        return Others("SELECT MINVALUE FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'");
    }
    // Takes dbPath at the time of the call, so the database must be in place by then. The
    // questions come up inside the click, so their answers have to be queued before this is
    // called.
    void Connect() {
        FillConnect(QString::fromStdString(dbPath));
        Click(panel().btDBConnect);
    }
};

TEST_F(ReleaseCheck, TheStoredReleaseDecidesWhetherTheConnectionStays) {
    const struct Case {
        const char* name;
        int release;                         // of the database
        std::optional<PromptButton> answer;  // to the update question, when one comes
        bool staysConnected;
    } cases[] = {
        {"at the required release", ats::test::kRequiredRelease, std::nullopt, true},
        {"above the required release", ats::test::kRequiredRelease + 1, std::nullopt, false},
        {"update declined with No", ats::test::kRequiredRelease - 1, No, false},
        {"update declined with Cancel", ats::test::kRequiredRelease - 1, Cancel, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.reset();  // the file goes, so its connection goes first
        std::filesystem::remove(dbPath);
        // The database is built at the required release at most; a higher one is written into the
        // row afterwards. For required + 1, std::min gives the required release and the UPDATE
        // below raises it by one.
        MakeDatabase(std::min(c.release, ats::test::kRequiredRelease));
        if (c.release > ats::test::kRequiredRelease) {
            // This connection lives only in this block, so it is gone before the window starts.
            // Without the commit the window would still find the required release and stay
            // connected.
            auto db = db::Database::attach(dbPath, ats::test::kEmbeddedUser,
                                           ats::test::kEmbeddedPassword);
            db::Transaction tr(db);
            db::ExecuteStatement(tr, "UPDATE DBOPTIONS SET MINVALUE=" + std::to_string(c.release) +
                                         " WHERE OPTIONNAME='DBRELEASE'");
            tr.commit();
        }
        prompts.asked.clear();
        Start();
        // Cases without an answer queue nothing here, so a question that came up unexpectedly
        // would be counted in prompts.unscripted.
        if (c.answer) prompts.answer(*c.answer);
        if (c.release > ats::test::kRequiredRelease) prompts.answer(Ok);
        Connect();

        EXPECT_EQ(w->IsDbConnected(), c.staysConnected);
        EXPECT_EQ(panel().lDBInfo->text(), c.staysConnected ? kConnected : kNotConnected);
        EXPECT_EQ(panel().btDBConnect->isEnabled(), !c.staysConnected);
        EXPECT_TRUE(Ids().isEmpty());
        EXPECT_EQ(prompts.unscripted, 0);
        // A matching release passes silently, so there is no message for the checks below to look
        // at.
        if (c.release == ats::test::kRequiredRelease) {
            EXPECT_EQ(MessagesAsked(), 0);
            continue;
        }
        ASSERT_EQ(MessagesAsked(), 1);  // nothing more when the connection closes
        const MessageRequest& m = LastMessage();
        EXPECT_EQ(m.caption, kAppTitle);
        EXPECT_EQ(m.owner, w.get());
        if (c.release > ats::test::kRequiredRelease) {
            EXPECT_EQ(m.text, FromUtf8(db::kDatabaseTooNewMessage));
            EXPECT_EQ(m.icon, PromptIcon::Error);
        } else {
            // The first arg fills both places marked %1 with the old release, the second fills %2
            // with the required one.
            EXPECT_EQ(m.text, q("ВНИМАНИЕ!\r\n\r\nДля дальнейшей работы необходимо обновить "
                                "версию БД с %1 на %2.\r\n\r\nПосле обновления программы, "
                                "которым нужна версия БД %1, откажутся работать с этой "
                                "БД.\r\n\r\nОбновить?")
                                  .arg(ats::test::kRequiredRelease - 1)
                                  .arg(ats::test::kRequiredRelease));
            EXPECT_EQ(m.icon, PromptIcon::Warning);
            EXPECT_EQ(m.buttons, unsigned(Yes | No | Cancel));
        }
        EXPECT_EQ(Release(), std::to_string(c.release));  // nothing was run
    }
}

// The database starts at release 2 with a table that script 3 also creates, so the update fails at
// a known statement and the user chooses to go on.
TEST_F(ReleaseCheck, AFailedStatementContinuedPastEndsWithCancelAndClosesTheConnection) {
    MakeDatabase(2);
    {
        // The first statement of script 3 then finds its table already there.
        auto db =
            db::Database::attach(dbPath, ats::test::kEmbeddedUser, ats::test::kEmbeddedPassword);
        db::Transaction tr(db);
        db::ExecuteStatement(tr,
                             "CREATE TABLE TB_DATATYPES (DATATYPE_ID INTEGER NOT NULL, "
                             "DATATYPE_NAME VARCHAR(256))");
        tr.commit();
    }
    Start();
    prompts.answer(Yes);  // update
    prompts.answer(Yes);  // go on past the failure
    QString memoAtQuestion;
    QWidget* wizardAtQuestion = nullptr;
    // The memo is copied while the failure question is open, before continuing can add to it. The
    // handler runs for the update question too, which the caption test filters out. Later only the
    // wizard's address is compared.
    prompts.onAsk = [&](const ScriptedPrompts::Asked& a) {
        if (a.message.caption != kWizardCaption) return;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* wizard = dynamic_cast<TfrmDBUpdateWizard*>(top)) {
                wizardAtQuestion = wizard;
                memoAtQuestion = wizard->mLog->toPlainText();
            }
    };
    // Has to exist before Connect, since the wizard opens, runs and closes within that call;
    // driver.seen is what it recorded meanwhile.
    WizardDriver driver(w.get());
    Connect();

    // Reaching the required release is not enough: a run that went past a failure still leaves the
    // window disconnected.
    EXPECT_FALSE(w->IsDbConnected());
    EXPECT_EQ(panel().lDBInfo->text(), kNotConnected);
    ASSERT_TRUE(driver.seen.seen);
    EXPECT_EQ(driver.seen.result, q("Обновление БД прошло с ошибками."));
    EXPECT_EQ(driver.seen.releaseAtEnd,
              QString::number(ats::test::kRequiredRelease));  // read back, not the run's
    EXPECT_EQ(driver.seen.from, QStringLiteral("2"));
    EXPECT_EQ(driver.seen.to, QString::number(ats::test::kRequiredRelease));
    EXPECT_TRUE(driver.seen.closeRefusedWhileRunning);
    EXPECT_TRUE(driver.seen.okHiddenWhileRunning);
    EXPECT_EQ(driver.seen.clientWidth, TfrmDBUpdateWizard::kClientWidth);
    EXPECT_EQ(driver.seen.heightAtStart, 84 + 34);
    // The log opens only after a failure and adds 250 to the starting height of 118, giving 368.
    EXPECT_EQ(driver.seen.heightAtEnd, 84 + 34 + 250);
    EXPECT_TRUE(driver.seen.logVisibleAtEnd);
    // Centred across the owner and 118 below its top. With an owner 1000 wide the offset is (1000
    // - 393) / 2 = 303, as the division drops the half.
    const QRect owner = driver.seen.ownerAtStart;
    EXPECT_EQ(driver.seen.posAtStart,
              QPoint(owner.x() + (owner.width() - 393) / 2, owner.y() + 84 + 34));

    // The update question and the failure question are the only messages; the run's result appears
    // in the wizard itself.
    ASSERT_EQ(MessagesAsked(), 2);
    const MessageRequest& failure = LastMessage();
    EXPECT_EQ(failure.caption, kWizardCaption);
    EXPECT_EQ(failure.icon, PromptIcon::Error);
    EXPECT_EQ(failure.buttons, unsigned(Yes | No | Cancel));
    EXPECT_EQ(failure.defaultButton, No);
    EXPECT_EQ(failure.owner, wizardAtQuestion);
    const QString head = q("Ошибка обновления!\r\n\r\n");
    const QString tail = q("\r\n\r\nПродолжить обновление игнорируя эту ошибку?");
    // Must hold before the engine's error can be cut out, because its length is what remains after
    // taking off head and tail.
    ASSERT_TRUE(failure.text.startsWith(head) && failure.text.endsWith(tail));
    const QString error =
        failure.text.mid(head.size(), failure.text.size() - head.size() - tail.size());
    EXPECT_FALSE(error.isEmpty());

    // The memo: the error, a row of em dashes as long as it, the statement.
    QString expected = error + QStringLiteral("\r\n") + QString(error.size(), QChar(0x2014)) +
                       QStringLiteral("\r\n");
    // Done after the dashes are counted, since the row is as long as the error with its
    // two-character line ends. An error "ab\r\ncd" gets six dashes, though it takes five
    // characters in the memo.
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_TRUE(memoAtQuestion.startsWith(expected)) << memoAtQuestion.toStdString();
    EXPECT_TRUE(memoAtQuestion.endsWith(
        QStringLiteral("CREATE TABLE TB_DATATYPES (\n    DATATYPE_ID INTEGER NOT NULL,\n"
                       "    DATATYPE_NAME VARCHAR(256))\n")))
        << memoAtQuestion.toStdString();

    // Continuing ran the rest of the script with its release update.
    EXPECT_EQ(Release(), std::to_string(ats::test::kRequiredRelease));
    EXPECT_EQ(Others("SELECT STRVALUE FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'"), "3");
    // The table made above was empty, so both rows come from statements after the failed one.
    EXPECT_EQ(Others("SELECT COUNT(*) FROM TB_DATATYPES"), "2");
}

// No database is made beforehand: the button creates the file, and the release check then follows
// as after a connect.
TEST_F(ReleaseCheck, ACreatedDatabaseIsBuiltFromAllScriptsAndStaysConnected) {
    Start();
    prompts.answer(Ok);   // created
    prompts.answer(Yes);  // update from -1
    WizardDriver driver(w.get());
    FillConnect(QString::fromStdString(dbPath));
    Click(panel().btCreateDB);

    ASSERT_EQ(MessagesAsked(), 2);
    EXPECT_EQ(prompts.asked[0].message.text,
              q("Создание БД '%1' прошло успешно.").arg(QString::fromStdString(dbPath)));
    EXPECT_EQ(prompts.asked[0].message.icon, PromptIcon::Information);
    // From -1 the question leaves out the paragraph about programs that need the old release.
    EXPECT_EQ(prompts.asked[1].message.text,
              q("ВНИМАНИЕ!\r\n\r\nДля дальнейшей работы необходимо обновить версию БД с -1 на "
                "%1.\r\n\r\nОбновить?")
                  .arg(ats::test::kRequiredRelease));
    EXPECT_EQ(driver.seen.from, QStringLiteral("-1"));
    EXPECT_EQ(driver.seen.result, q("Обновление БД прошло успешно."));
    EXPECT_EQ(driver.seen.releaseAtEnd, QString::number(ats::test::kRequiredRelease));
    EXPECT_EQ(driver.seen.heightAtEnd, 84 + 34);  // no failure, no log

    EXPECT_TRUE(w->IsDbConnected());
    EXPECT_EQ(panel().lDBInfo->text(), kConnected);
    EXPECT_EQ(w->focusWidget(), panel().cbDBIDs);
    EXPECT_EQ(Release(), std::to_string(ats::test::kRequiredRelease));
    EXPECT_EQ(Others("SELECT DATATYPE_NAME FROM TB_DATATYPES WHERE DATATYPE_ID=2"),
              cp("Настройки сценария Транзит"));

    // The new database takes a store at once.
    prompts.answer(Ok);
    TypeId(QStringLiteral("first"));
    Click(panel().btSaveID);
    // The single row shows the store went through, with DATATYPE 2, the type whose name was read
    // above.
    EXPECT_EQ(Others("SELECT PKEY, DATATYPE FROM TB_OFFICE_DATA"), "first|2");
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test
