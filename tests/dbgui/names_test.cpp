// Names of every language in the window's database work: the database's path
// and the user's password are the system's and work whatever they hold; the
// office identifier is stored text and never takes a character CP1251 lacks.
#include <QLineEdit>
#include <cstdlib>
#include <random>

#include "db_window_fixture.h"

namespace ats::gui::test {
namespace {

class DbNames : public DbWindowTest {};

TEST_F(DbNames, ADatabaseUnderACyrillicPathIsCreatedAndConnectedFromThePanel) {
    const auto folder = dir->path() / "Станция Ёё";
    std::filesystem::create_directories(folder);
    dbPath = (folder / "office.fdb").string();
    Start();
    prompts.answer(Ok);   // created
    prompts.answer(Yes);  // update from -1
    WizardDriver driver(w.get());
    FillConnect(QString::fromStdString(dbPath));
    Click(panel().btCreateDB);
    ASSERT_TRUE(w->IsDbConnected()) << MessageTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(driver.seen.result, q("Обновление БД прошло успешно."));
    EXPECT_EQ(Others("SELECT MINVALUE FROM DBOPTIONS WHERE OPTIONNAME='DBRELEASE'"),
              std::to_string(ats::test::kRequiredRelease));

    // The connect string went into the history whole, and comes back whole.
    w.reset();
    Start();
    EXPECT_EQ(panel().cbDBConnectString->currentText(), QString::fromStdString(dbPath));
}

TEST_F(DbNames, AnIdentifierRefusesWhatCp1251CannotHoldAsItIsTyped) {
    MakeDatabase(ats::test::kRequiredRelease);
    Start();
    ConnectThroughPanel();
    TypeId(q("оф"));
    QLineEdit* field = panel().cbDBIDs->lineEdit();
    field->insert(q("ис😀中"));  // as a paste arrives
    EXPECT_EQ(field->text(), q("офис"));
    EXPECT_EQ(field->property("refusedText").toString(),
              q("Символы «😀», «中» нельзя записать в кодировке Windows-1251."));
    prompts.answer(Ok);
    Click(panel().btSaveID);
    EXPECT_EQ(LastMessage().icon, PromptIcon::Information);
    EXPECT_EQ(Others("SELECT PKEY FROM TB_OFFICE_DATA"), cp("офис"));
    EXPECT_EQ(Ids(), QStringList{q("офис")});
    EXPECT_EQ(prompts.unscripted, 0);
}

// Through the server: a user whose password has Cyrillic letters logs in from
// the panel (the client gets the password as UTF-8).
TEST_F(DbNames, ACyrillicPasswordLogsInThroughTheServer) {
    std::string whyNot;
    const auto server = ats::test::FindLoopbackServer(whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    MakeDatabase(ats::test::kRequiredRelease);
    std::mt19937 random(std::random_device{}());
    const std::string user = "PANEL" + std::to_string(random() % 1000000);
    const std::string password = "Пароль ёж";
    const std::string remote = server->prefix + ":" + dbPath;
    // The server's own tool makes the user over a UTF-8 connection; the
    // administrator's password goes through the environment.
    const auto isql = [&](const std::string& sql) {
        ats::test::writeFileBytes(dir->path() / "user.sql", sql + ";\nCOMMIT;\n");
        ::setenv("ISC_USER", server->user.c_str(), 1);
        ::setenv("ISC_PASSWORD", server->password.c_str(), 1);
        const std::string command = "isql-fb -q -ch UTF8 '" + remote + "' -i '" +
                                    (dir->path() / "user.sql").string() + "' >/dev/null 2>&1";
        const int rc = std::system(command.c_str());
        ::unsetenv("ISC_PASSWORD");
        ::unsetenv("ISC_USER");
        return rc;
    };
    ASSERT_EQ(isql("CREATE USER " + user + " PASSWORD '" + password + "' USING PLUGIN Srp"), 0);
    ASSERT_EQ(isql("GRANT ALL ON TB_OFFICE_DATA TO USER " + user +
                   ";\nGRANT SELECT ON DBOPTIONS TO USER " + user),
              0);

    Start();
    FillConnect(QString::fromStdString(remote), QString::fromStdString(user), q(password.c_str()));
    Click(panel().btDBConnect);
    EXPECT_TRUE(w->IsDbConnected()) << MessageTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(panel().lDBInfo->text(), kConnected);
    Click(panel().btDBDisconnect);

    prompts.answer(Ok);
    FillConnect(QString::fromStdString(remote), QString::fromStdString(user), q("Пароль еж"));
    Click(panel().btDBConnect);
    EXPECT_FALSE(w->IsDbConnected());
    EXPECT_EQ(LastMessage().icon, PromptIcon::Error);
    EXPECT_EQ(isql("DROP USER " + user + " USING PLUGIN Srp"), 0);
}

}  // namespace
}  // namespace ats::gui::test
