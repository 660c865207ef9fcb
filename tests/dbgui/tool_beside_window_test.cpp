// The window connected to a database file by its bare path while the
// command-line tool, another process, stores and reads in the same file: the
// engine of the programs' own configuration shares the file, and neither
// program loses what the other stored.

#include "db_window_fixture.h"
#include "support/run_process.h"

namespace ats::gui::test {
namespace {

const std::string kLoaded = MakeConfigText(2, 1, 2);

class ToolBesideWindow : public DbWindowTest {
protected:
    ats::test::ProcessResult Tool(std::vector<std::string> args) {
        args.insert(args.begin(), "db");
        return ats::test::runProgram("ats-config", args);
    }

    std::string FileWith(const std::string& name, const std::string& text) {
        const std::string file = (dir->path() / name).string();
        ats::test::writeFileBytes(file, text);
        return file;
    }
};

TEST_F(ToolBesideWindow, TheToolStoresAndReadsWhileTheWindowIsConnected) {
    LoadAndEdit(kLoaded);
    const std::string theirs = MakeConfigText(3, 2, 1);
    auto r = Tool({"put", dbPath, "script", FileWith("script.def", theirs)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Tool({"list", dbPath});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "office\nscript\n");

    // The window stores its edit; the tool reads it at once.
    prompts.answer(Ok);
    Click(panel().btSaveID);
    EXPECT_FALSE(w->Modified()) << MessageTexts().join(QLatin1Char('\n')).toStdString();
    r = Tool({"get", dbPath, "office"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, w->GetConfigText());

    // And loads what the tool stored.
    TypeId(QStringLiteral("script"));
    Click(panel().btLoadID);
    EXPECT_EQ(w->currentFile().CurrentName, "script");
    EXPECT_EQ(w->GetConfigText(), theirs);
    EXPECT_EQ(prompts.unscripted, 0);
}

TEST_F(ToolBesideWindow, NeitherProgramOverwritesTheOthersStoreUnasked) {
    LoadAndEdit(kLoaded);
    const std::string theirs = MakeConfigText(2, 1, 3);
    const std::string base = FileWith("base.def", kLoaded);
    auto r = Tool({"put", dbPath, "office", FileWith("theirs.def", theirs), "--if-stored", base});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // The window's store meets the tool's: it asks, and No keeps the tool's.
    prompts.answer(No);
    Click(panel().btSaveID);
    ASSERT_FALSE(prompts.asked.empty());
    EXPECT_EQ(prompts.asked[0].message.text,
              q("Настройки «office» в БД изменены после загрузки. Перезаписать?"));
    EXPECT_EQ(Stored("office"), theirs);
    EXPECT_TRUE(w->Modified());

    // Yes stores the window's; the tool's next change from its stale copy is refused.
    prompts.asked.clear();
    prompts.answer(Yes);
    prompts.answer(Ok);
    Click(panel().btSaveID);
    ASSERT_EQ(Stored("office"), w->GetConfigText());
    ats::test::writeFileBytes(base, theirs);
    r = Tool({"put", dbPath, "office", FileWith("again.def", kLoaded), "--if-stored", base});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(Stored("office"), w->GetConfigText());
    EXPECT_EQ(prompts.unscripted, 0);
}

// The engine's failures reach the window's box with the Russian sentence
// first, the engine's text after it.
TEST_F(ToolBesideWindow, AMissingFileIsNamedInRussianInTheConnectBox) {
    Start();
    const std::string missing = (dir->path() / "nowhere.fdb").string();
    FillConnect(QString::fromStdString(missing));
    Click(panel().btDBConnect);
    ASSERT_FALSE(w->IsDbConnected());
    const QString text = LastMessage().text;
    const QString head =
        q("Ошибка при подключении к БД:\r\n\r\n"
          "Файл БД не найден: проверьте путь в строке подключения.\r\n");
    ASSERT_TRUE(text.startsWith(head)) << text.toStdString();
    EXPECT_TRUE(text.mid(head.size()).contains(QString::fromStdString(missing)))
        << text.toStdString();
}

}  // namespace
}  // namespace ats::gui::test
