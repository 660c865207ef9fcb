// Saves go where the window says: the status bar names the target, a store
// that would replace another office's configuration asks first, an office
// of another database is no target after a connect, and a configuration
// from the database saved while disconnected asks for a file.

#include <QAction>
#include <QLabel>
#include <filesystem>

#include "db_window_fixture.h"

namespace ats::gui::test {
namespace {

const std::string kOffice = MakeConfigText(2, 1, 2);

class SaveTarget : public DbWindowTest {
protected:
    QString Target() const { return Control<QLabel>("lSaveTarget")->text(); }
    QString Mark() const { return Control<QLabel>("lModified")->text(); }
};

TEST_F(SaveTarget, CtrlSWhileConnectedAsksBeforeReplacingAnotherOffice) {
    MakeDatabase(ats::test::kRequiredRelease);
    Store(cp("офис"), kOffice);
    Start();
    ConnectThroughPanel();
    TypeId(q("офис"));
    OpenText(MakeConfigText(3, 1, 3), "station.def");
    EXPECT_EQ(Target(), q("Сохранение: БД «офис»"));
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("7"));
    EXPECT_EQ(Mark(), q("Есть несохранённые изменения"));
    const QString question =
        q("В БД под идентификатором «офис» хранится другая конфигурация. Перезаписать?");
    prompts.asked.clear();
    prompts.answer(No);
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(MessagesAsked(), 1);
    EXPECT_EQ(prompts.asked[0].message.text, question);
    EXPECT_EQ(Stored(cp("офис")), kOffice);
    EXPECT_TRUE(w->Modified());
    // Да replaces it; the next store over the text it now holds asks nothing.
    prompts.answer(Yes);
    prompts.answer(Ok);
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(Stored(cp("офис")), w->GetConfigText());
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(Mark(), QString());
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("8"));
    prompts.asked.clear();
    prompts.answer(Ok);
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(MessagesAsked(), 1);
    EXPECT_EQ(prompts.asked[0].message.icon, PromptIcon::Information);
    // A new identifier asks nothing either.
    TypeId(q("новый"));
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("9"));
    prompts.asked.clear();
    prompts.answer(Ok);
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(MessagesAsked(), 1);
    EXPECT_EQ(Stored(cp("новый")), w->GetConfigText());
    EXPECT_EQ(prompts.unscripted, 0);
}

TEST_F(SaveTarget, ALoadedOfficeForgetsItsTextOnceAnotherConfigurationIsOpened) {
    MakeDatabase(ats::test::kRequiredRelease);
    Store(cp("офис"), kOffice);
    Start();
    ConnectThroughPanel();
    TypeId(q("офис"));
    Click(panel().btLoadID);
    ASSERT_EQ(w->currentFile().CurrentName, "офис");
    OpenText(MakeConfigText(3, 1, 3), "station.def");
    TypeId(q("офис"));
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("7"));
    prompts.asked.clear();
    prompts.answer(No);
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(MessagesAsked(), 1);
    EXPECT_TRUE(prompts.asked[0].message.text.contains(q("хранится другая конфигурация")));
    EXPECT_EQ(Stored(cp("офис")), kOffice);
}

TEST_F(SaveTarget, ConnectingToAnotherDatabaseEmptiesTheIdentifier) {
    MakeDatabase(ats::test::kRequiredRelease);
    Store(cp("офис"), kOffice);
    Start();
    ConnectThroughPanel();
    TypeId(q("офис"));
    Click(panel().btLoadID);
    // The same database again: the office it came from stays the target.
    Click(panel().btDBConnect);
    EXPECT_EQ(panel().cbDBIDs->currentText(), q("офис"));
    // Another database: nothing from this one is a target there.
    dbPath = (dir->path() / "other.fdb").string();
    MakeDatabase(ats::test::kRequiredRelease);
    Click(panel().btDBDisconnect);
    FillConnect(QString::fromStdString(dbPath));
    Click(panel().btDBConnect);
    ASSERT_TRUE(w->IsDbConnected());
    EXPECT_EQ(panel().cbDBIDs->currentText(), QString());
    EXPECT_EQ(Target(), q("Сохранение: БД (идентификатор не задан)"));
    EXPECT_EQ(prompts.unscripted, 0);
}

TEST_F(SaveTarget, AnOfficeSavedWhileDisconnectedAsksForAFileInTheLastFolder) {
    MakeDatabase(ats::test::kRequiredRelease);
    Store(cp("станция-1"), kOffice);
    Start();
    ConnectThroughPanel();
    TypeId(q("станция-1"));
    Click(panel().btLoadID);
    Click(panel().btDBDisconnect);
    ASSERT_FALSE(w->IsDbConnected());
    EXPECT_EQ(Target(), q("Сохранение: файл (имя будет запрошено)"));
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("7"));
    const auto folder = dir->path() / "saved";
    std::filesystem::create_directories(folder);
    const auto chosen = folder / "станция-1.def";
    prompts.answerDialog(QString::fromStdString(chosen.string()));
    prompts.answer(Ok);
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_FALSE(prompts.asked.empty());
    const auto dialog = std::find_if(prompts.asked.begin(), prompts.asked.end(), [](const auto& a) {
        return a.kind == ScriptedPrompts::Kind::SaveFile;
    });
    ASSERT_NE(dialog, prompts.asked.end()) << "no file dialog";
    EXPECT_TRUE(std::filesystem::exists(chosen));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "станция-1"));
    EXPECT_EQ(Target(), q("Сохранение: файл %1").arg(QString::fromStdString(chosen.string())));
    // The next Save As starts in that folder.
    prompts.answerDialog(std::nullopt);
    Action("miSaveAs")->trigger();
    EXPECT_EQ(prompts.asked.back().file.folder, QString::fromStdString(folder.string()));
    EXPECT_EQ(prompts.unscripted, 0);
}

// The identifier a store goes under names the configuration in the system's
// bytes and marks it as an office's: disconnected, Save asks for a file
// rather than writing one named like the office. Save As while connected
// stores under the box's identifier and names the configuration by its file.
TEST_F(SaveTarget, WhatAStoreNamesTheConfigurationDecidesWhereSaveGoesDisconnected) {
    const auto file = dir->path() / "станция-2.def";
    struct Case {
        const char* name;
        bool fromButton;
        std::string currentName;
        QString targetDisconnected;
    };
    const Case cases[] = {
        {"the store button", true, "станция-2", q("Сохранение: файл (имя будет запрошено)")},
        {"Save As", false, file.string(),
         q("Сохранение: файл %1").arg(QString::fromStdString(file.string()))},
    };
    MakeDatabase(ats::test::kRequiredRelease);
    Store(cp("станция-2"), kOffice);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        ConnectThroughPanel();
        TypeId(q("станция-2"));
        OpenText(MakeConfigText(2, 1, 2), "station.def");
        Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("7"));
        if (!c.fromButton) prompts.answerDialog(QString::fromStdString(file.string()));
        prompts.answer(Yes);  // over what is stored there
        prompts.answer(Ok);
        if (c.fromButton)
            Click(panel().btSaveID);
        else
            Action("miSaveAs")->trigger();
        EXPECT_EQ(Stored(cp("станция-2")), w->GetConfigText());
        EXPECT_FALSE(w->Modified());
        EXPECT_EQ(w->currentFile().CurrentName, c.currentName);
        Click(panel().btDBDisconnect);
        ASSERT_FALSE(w->IsDbConnected());
        EXPECT_EQ(Target(), c.targetDisconnected);
        EXPECT_FALSE(std::filesystem::exists(file))
            << "nothing is written to the file while connected";
        EXPECT_EQ(prompts.unscripted, 0);
    }
}

}  // namespace
}  // namespace ats::gui::test
