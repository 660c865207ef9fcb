// The panel's load holds the stored text against the checksums recorded with
// its version: a damaged database hands the window nothing.

#include "db_window_fixture.h"

namespace ats::gui::test {
namespace {

using ats::test::Arg;

class DamagedLoad : public DbWindowTest {};

TEST_F(DamagedLoad, ATextThatDoesNotMatchItsVersionIsNotOpened) {
    MakeDatabase(ats::test::kRequiredRelease);
    const std::string text = MakeConfigText(2, 1, 2);
    Store("office", text);
    // The stored text altered where the history's trigger does not see it,
    // as a damaged page hands back other bytes.
    std::string altered = text;
    altered[altered.size() / 2] ^= 0x01;
    Others("ALTER TRIGGER TB_OFFICE_DATA_HISTORY INACTIVE");
    Others("UPDATE TB_OFFICE_DATA SET TEXTDATA = ? WHERE PKEY = 'office'", {Arg::blob(altered)});
    Others("ALTER TRIGGER TB_OFFICE_DATA_HISTORY ACTIVE");
    Start();
    ConnectThroughPanel();
    TypeId(QStringLiteral("office"));
    prompts.answer(Ok);
    UserClick(panel().btLoadID);
    QTRY_VERIFY_WITH_TIMEOUT(!MessageTexts().isEmpty(), 5000);
    const MessageRequest& m = LastMessage();
    EXPECT_EQ(m.icon, PromptIcon::Error);
    EXPECT_TRUE(m.text.startsWith(q("Ошибка при загрузке настроек:\r\n\r\n")))
        << m.text.toStdString();
    EXPECT_TRUE(m.text.contains(q("БД повреждена"))) << m.text.toStdString();
    // The window keeps what it had: no name, no configuration from the database.
    EXPECT_TRUE(w->currentFile().CurrentName.empty());
    EXPECT_NE(w->GetConfigText(), altered);

    // Stored whole again (by another program), it opens.
    Store("office", text);
    TypeId(QStringLiteral("office"));
    UserClick(panel().btLoadID);
    QTRY_COMPARE_WITH_TIMEOUT(w->currentFile().CurrentName, std::string("office"), 5000);
    EXPECT_EQ(w->GetConfigText(), text);
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test
