// Two administrators over one settings database: the window loads a
// configuration, a second connection stores another text under the same
// identifier meanwhile, and the window's store asks before it overwrites it.
// Also the comparison with the stored copy and the question before a store
// that would lose what the loaded text holds.

#include <QAction>
#include <algorithm>

#include "app/compare_panel.h"
#include "db_window_fixture.h"

namespace ats::gui::test {
namespace {

using ats::test::Arg;

const std::string kLoaded = MakeConfigText(2, 1, 2);

std::string WithNodes(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::logic_error("no " + from);
    return text.replace(at, from.size(), to);
}

// What the other administrator stores meanwhile: in2's Nodes 2 -> 9.
const std::string kTheirs = WithNodes(kLoaded, "Nodes=2\r\n", "Nodes=9\r\n");

class StoredChanges : public DbWindowTest {
protected:
    static QString Question() {
        return q("Настройки «office» в БД изменены после загрузки. Перезаписать?");
    }
};

// One script per answer: what is asked, in order, and what ends up stored.
struct Answering {
    const char* name;
    std::vector<PromptButton> answers;  ///< to the question, in order (Compare shows the list)
    bool stored;
};

class StoredChangesAnswers : public StoredChanges,
                             public ::testing::WithParamInterface<Answering> {};

TEST_P(StoredChangesAnswers, AStoreOverAChangedCopyAsks) {
    LoadAndEdit(kLoaded);
    Store("office", kTheirs);
    const Answering& a = GetParam();
    for (PromptButton b : a.answers) {
        prompts.answer(b);
        if (b == Compare) prompts.answerList(std::nullopt);
    }
    if (a.stored) prompts.answer(Ok);
    Click(panel().btSaveID);

    std::size_t i = 0;
    for (PromptButton b : a.answers) {
        ASSERT_LT(i, prompts.asked.size());
        const MessageRequest& asked = prompts.asked[i++].message;
        EXPECT_EQ(asked.caption, q("Сохранение настроек"));
        EXPECT_EQ(asked.text, Question());
        EXPECT_EQ(asked.icon, PromptIcon::Warning);
        EXPECT_EQ(asked.buttons, unsigned(Yes | No | Compare));
        EXPECT_EQ(asked.defaultButton, No);
        if (b != Compare) continue;
        ASSERT_LT(i, prompts.asked.size());
        const auto& shown = prompts.asked[i++];
        ASSERT_EQ(shown.kind, ScriptedPrompts::Kind::List);
        EXPECT_EQ(shown.list.caption, q("Различия"));
        EXPECT_EQ(shown.list.text, q("Настройки «office» в БД → сохраняемые настройки"));
        EXPECT_EQ(shown.list.lines, (std::vector<QString>{
                                        q("Входящие направления:"),
                                        q("  ~ «in1»: Каналы (Nodes) «1» → «15»"),
                                        q("  ~ «in2»: Каналы (Nodes) «9» → «2»"),
                                    }));
    }
    EXPECT_EQ(prompts.unscripted, 0);
    if (a.stored) {
        ASSERT_EQ(prompts.asked.size(), i + 1);
        EXPECT_EQ(prompts.asked[i].message.text,
                  q("Настройки с идентификатором \"office\" сохранены успешно."));
        EXPECT_EQ(Stored("office"), w->GetConfigText());
        EXPECT_NE(Stored("office").find("Nodes=15\r\n"), std::string::npos);
        EXPECT_FALSE(w->Modified());
    } else {
        EXPECT_EQ(prompts.asked.size(), i);
        EXPECT_EQ(Stored("office"), kTheirs);
        // The check read the table, not the procedure: the exchange still
        // sees the other administrator's text as modified.
        EXPECT_EQ(Stored("office", "DATAMODIFIED"), "1");
        EXPECT_TRUE(w->Modified());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, StoredChangesAnswers,
                         ::testing::Values(Answering{"Yes", {Yes}, true},
                                           Answering{"No", {No}, false},
                                           Answering{"CompareThenNo", {Compare, No}, false},
                                           Answering{"CompareThenYes", {Compare, Yes}, true},
                                           Answering{"Closed", {Cancel}, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(StoredChanges, NothingChangedMeanwhileStoresWithoutAskingAgainAndAgain) {
    LoadAndEdit(kLoaded);
    for (const char* typed : {"6", "7"}) {
        SCOPED_TRACE(typed);
        Type(Control<QLineEdit>(in(), "edNodesIn"), QString::fromLatin1(typed));
        TypeId(QStringLiteral("office"));
        prompts.asked.clear();
        prompts.answer(Ok);
        Click(panel().btSaveID);
        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_EQ(prompts.asked[0].message.icon, PromptIcon::Information);
        EXPECT_EQ(Stored("office"), w->GetConfigText());
    }
    EXPECT_EQ(prompts.unscripted, 0);
}

// A removed row counts as changed; Да then meets yet another store made
// while the question was open and asks again rather than overwrite it.
TEST_F(StoredChanges, ARemovedRowAndAStoreDuringTheQuestionAskAgain) {
    LoadAndEdit(kLoaded);
    Others("DELETE FROM TB_OFFICE_DATA WHERE PKEY = ?", {Arg::str("office")});
    int questions = 0;
    prompts.onAsk = [&](const ScriptedPrompts::Asked& asked) {
        if (asked.kind == ScriptedPrompts::Kind::Message && asked.message.text == Question() &&
            ++questions == 1)
            Store("office", kTheirs);
    };
    prompts.answer(Yes);
    prompts.answer(Yes);
    prompts.answer(Ok);
    Click(panel().btSaveID);
    prompts.onAsk = nullptr;
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(Stored("office"), w->GetConfigText());
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(prompts.unscripted, 0);
}

// Another office's configuration is replaced only when the user says so.
TEST_F(StoredChanges, AnIdentifierThatWasNotLoadedAsksBeforeReplacingItsText) {
    LoadAndEdit(kLoaded);
    Store("branch", kTheirs);
    TypeId(QStringLiteral("branch"));
    prompts.answer(Yes);
    prompts.answer(Ok);
    Click(panel().btSaveID);
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.asked[0].message.text,
              q("В БД под идентификатором «branch» хранится другая конфигурация. Перезаписать?"));
    EXPECT_EQ(prompts.asked[1].message.text,
              q("Настройки с идентификатором \"branch\" сохранены успешно."));
    EXPECT_EQ(Stored("branch"), w->GetConfigText());
    EXPECT_EQ(prompts.unscripted, 0);
}

// The comparison reads the stored copy without marking it read.
TEST_F(StoredChanges, CompareWithTheStoredCopy) {
    LoadAndEdit(kLoaded);
    Store("office", kTheirs);
    ASSERT_TRUE(Action("miCompareDB")->isEnabled());
    UserKey(Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_TRUE(prompts.asked.empty());
    // Beside the pages, as the comparison with a file.
    auto* compared = w->findChild<ComparePanel*>(QStringLiteral("dockCompare"));
    ASSERT_NE(compared, nullptr);
    ASSERT_TRUE(compared->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([compared] { return !compared->running(); }, 10000));
    EXPECT_EQ(compared->windowTitle(), q("Сравнение с копией в БД"));
    EXPECT_EQ(compared->heading(), q("Настройки «office» в БД → настройки в окне"));
    std::vector<QString> lines;
    for (const TargetLine& line : compared->lines()) lines.push_back(line.text);
    EXPECT_EQ(lines, (std::vector<QString>{
                         q("Входящие направления:"),
                         q("  ~ «in1»: Каналы (Nodes) «1» → «15»"),
                         q("  ~ «in2»: Каналы (Nodes) «9» → «2»"),
                     }));
    EXPECT_EQ(Stored("office", "DATAMODIFIED"), "1");
    EXPECT_TRUE(w->Modified());

    TypeId(QStringLiteral("nowhere"));
    prompts.answer(Ok);
    Action("miCompareDB")->trigger();
    EXPECT_EQ(prompts.asked.back().message.text,
              q("Настройки с идентификатором \"nowhere\" в БД не найдены!"));

    Click(panel().btDBDisconnect);
    EXPECT_FALSE(Action("miCompareDB")->isEnabled());
    EXPECT_EQ(prompts.unscripted, 0);
}

// A loaded text with a key the program does not read: the store asks first.
TEST_F(StoredChanges, AStoreThatWouldLoseAKeyAsksFirst) {
    MakeDatabase(ats::test::kRequiredRelease);
    const std::string text = WithNodes(kLoaded, "Name=in2\r\n", "Name=in2\r\nComment=x\r\n");
    Store("office", text);
    Start();
    ConnectThroughPanel();
    TypeId(QStringLiteral("office"));
    Click(panel().btLoadID);
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    TypeId(QStringLiteral("office"));
    prompts.asked.clear();
    prompts.answer(Cancel);
    Click(panel().btSaveID);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].message.buttons, unsigned(Save | Cancel));
    EXPECT_TRUE(prompts.asked[0].message.text.contains(q("Incoming_2/Comment")));
    EXPECT_EQ(Stored("office"), text);
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test

namespace ats::gui::test {
namespace {

// Another administrator is changing the row at this very moment (an update
// not yet committed): the window's store meets a conflict, answered with the
// question, never with the engine's error, and "Нет" stores nothing.
TEST_F(StoredChanges, AStoreMeetingAnotherAtTheRowAsksInsteadOfFailing) {
    LoadAndEdit(kLoaded);
    {
        auto other =
            db::Database::attach(dbPath, ats::test::kEmbeddedUser, ats::test::kEmbeddedPassword);
        db::Transaction holding(other);
        db::ExecuteStatement(holding,
                             "UPDATE TB_OFFICE_DATA SET DATAMODIFIED = 1 WHERE PKEY = 'office'");
        prompts.answer(Compare);
        prompts.answerList(std::nullopt);
        prompts.answer(No);
        Click(panel().btSaveID);
        ASSERT_EQ(MessagesAsked(), 2) << MessageTexts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(prompts.asked[0].message.text, Question());
        EXPECT_NE(prompts.asked[0].message.icon, PromptIcon::Error);
        // What is compared is the text stored now.
        EXPECT_EQ(prompts.asked[1].kind, ScriptedPrompts::Kind::List);
        const auto& lines = prompts.asked[1].list.lines;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
            return l.contains(q("Каналы (Nodes) «1» → «15»"));
        })) << "compared with nothing stored";
        EXPECT_TRUE(w->Modified());
    }
    EXPECT_EQ(Stored("office"), kLoaded);
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test
