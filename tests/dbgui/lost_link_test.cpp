// A server that goes away during a session: the loopback server reached
// through a proxy the test cuts.

#include "db_window_fixture.h"
#include "support/tcp_proxy.h"

namespace ats::gui::test {
namespace {

// Reaches the database through a proxy that can be cut, and checks what the window does when the
// link dies between connecting and the next click. Each table entry, a store and then a load, gets
// a fresh connection, a cut, and its own run. The hook on the prompts records the panel's state
// while the message is being asked, and the checks after it cover the state left behind.
TEST_F(DbWindowTest, AfterALostLinkTheNextOperationReportsItsErrorOnADisconnectedPanel) {
    std::string whyNot;
    const auto server = ats::test::FindLoopbackServer(whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    MakeDatabase(ats::test::kRequiredRelease);
    const auto slash = server->prefix.find('/');
    ats::test::TcpProxy proxy(server->prefix.substr(0, slash),
                              std::stoi(server->prefix.substr(slash + 1)));

    const struct {
        const char* name;
        const char* message;  // the operation's own message
        std::function<void()> run;
    } operations[] = {
        {"store", "Ошибка при сохранении настроек:\r\n\r\n",
         [this] {
             TypeId(QStringLiteral("office"));
             Click(panel().btSaveID);
         }},
        {"load", "Ошибка при загрузке настроек:\r\n\r\n",
         [this] {
             TypeId(QStringLiteral("office"));
             ASSERT_TRUE(panel().btLoadID->isEnabled());
             Click(panel().btLoadID);
         }},
    };
    // Listed at connect, so it can be loaded.
    Others("SELECT * FROM SP_SETDATABYID(?, ?, ?)",
           {ats::test::Arg::str("office"), ats::test::Arg::num(2),
            ats::test::Arg::blob(MakeConfigText(1, 1, 1))});
    Start();
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        FillConnect(
            QString::fromStdString("127.0.0.1/" + std::to_string(proxy.port()) + ":" + dbPath),
            QString::fromStdString(server->user), QString::fromStdString(server->password));
        Click(panel().btDBConnect);
        ASSERT_TRUE(w->IsDbConnected());

        // Starts at the failing value, so the check below also fails when no message is ever
        // asked.
        bool connectedWhenReported = true;
        QString panelWhenReported;
        prompts.onAsk = [&](const ScriptedPrompts::Asked&) {
            connectedWhenReported = w->IsDbConnected();
            panelWhenReported = panel().lDBInfo->text();
        };
        prompts.answer(Ok);
        // Cut only after the connect succeeded, so the operation itself is the first to meet the
        // dead link.
        proxy.cut();
        op.run();
        // The hook refers to locals of this pass and must not outlive them.
        prompts.onAsk = nullptr;

        EXPECT_TRUE(LastMessage().text.startsWith(q(op.message)))
            << LastMessage().text.toStdString();
        EXPECT_EQ(LastMessage().icon, PromptIcon::Error);
        EXPECT_FALSE(connectedWhenReported);
        EXPECT_EQ(panelWhenReported, kNotConnected);
        EXPECT_FALSE(w->IsDbConnected());
        EXPECT_TRUE(panel().btDBConnect->isEnabled());
        EXPECT_FALSE(panel().btSaveID->isEnabled());
    }
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test
