// What the status bar says Save will do after "Создать новый...", and the
// question "Сохранить как..." asks before it replaces another existing file.

#include <QLabel>

#include "app_window_fixture.h"

namespace ats::gui::test {
namespace {

namespace fs = std::filesystem;

using NewAndSaveAsTest = AppWindowTest;

const QString kAsksForAName = QString::fromUtf8("Сохранение: файл (имя будет запрошено)");

QString SaveTarget(const TfrmATSPellar& window) {
    return window.findChild<QLabel*>(QStringLiteral("lSaveTarget"))->text();
}

// New from each state a file leaves the window in; the status bar names what
// Save does afterwards, whether or not New went on.
TEST_F(NewAndSaveAsTest, AfterNewTheStatusBarNamesWhatSaveWillDo) {
    const struct Case {
        const char* name;
        bool modified;
        PromptButton answer;  ///< to the unsaved-changes question, when asked
        bool goesOn;
    } cases[] = {
        {"unmodified", false, NoButton, true},
        {"modified, changes dropped", true, No, true},
        {"modified, New cancelled", true, Cancel, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartApp();
        const std::string file = MakeConfigFile("t2.def");
        OpenNamed(file);
        const QString before = q("Сохранение: файл %1").arg(QString::fromStdString(file));
        ASSERT_EQ(SaveTarget(*w), before);
        if (c.modified) {
            Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
            ASSERT_TRUE(w->Modified());
            prompts.answer(c.answer);
        }
        UserKey(Qt::Key_N, Qt::ControlModifier);
        EXPECT_EQ(w->currentFile().CurrentName, c.goesOn ? "" : file);
        EXPECT_EQ(SaveTarget(*w), c.goesOn ? kAsksForAName : before);
        // What it names is what Save does: it asks for a name.
        if (c.goesOn) {
            Focus(Control<QListWidget>(in(), "lbNamesIn"));
            UserKey(Qt::Key_Insert);  // a direction added: something to save
            ASSERT_TRUE(w->Modified());
            prompts.answerDialog(std::nullopt);
            UserKey(Qt::Key_S, Qt::ControlModifier);
            ASSERT_FALSE(prompts.asked.empty());
            EXPECT_EQ(prompts.asked.back().kind, ScriptedPrompts::Kind::SaveFile);
        }
        EXPECT_EQ(prompts.unscripted, 0);
        if (w->Modified()) prompts.answer(No);
        ASSERT_TRUE(w->close());
        ASSERT_EQ(prompts.pending(), 0u);
        prompts.asked.clear();
    }
}

// "Сохранить как..." over a file other than the open one asks first, naming
// it, "Нет" the default; the open file itself, in any spelling, and a new
// name are written without that question.
TEST_F(NewAndSaveAsTest, SaveAsAsksBeforeReplacingAnotherExistingFile) {
    enum class Target { OtherFile, OpenFile, OpenFileByLink, OpenFileRelative, NewFile };
    const struct Case {
        const char* name;
        Target target;
        PromptButton answer;  ///< to the replace question, when asked
        bool asked;
        bool written;
    } cases[] = {
        {"another file, kept", Target::OtherFile, No, true, false},
        {"another file, replaced", Target::OtherFile, Yes, true, true},
        {"the open file", Target::OpenFile, NoButton, false, true},
        {"the open file through a link", Target::OpenFileByLink, NoButton, false, true},
        {"the open file by a relative path", Target::OpenFileRelative, NoButton, false, true},
        {"a new file", Target::NewFile, NoButton, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartApp();
        const fs::path open = MakeConfigFile("mine.def");
        const std::string otherText = MakeConfigText(2, 2, 2) + "[Billing]\r\nRate=5\r\n";
        const fs::path other = dir->path() / "other office.def";
        ats::test::writeFileBytes(other, otherText);
        const fs::path link = dir->path() / "link.def";
        fs::remove(link);
        fs::create_symlink(open, link);
        const fs::path fresh = dir->path() / "fresh.def";
        fs::remove(fresh);
        OpenNamed(open.string());
        Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("9"));
        ASSERT_TRUE(w->Modified());

        fs::path target;
        switch (c.target) {
            case Target::OtherFile:
                target = other;
                break;
            case Target::OpenFile:
                target = open;
                break;
            case Target::OpenFileByLink:
                target = link;
                break;
            case Target::OpenFileRelative:
                target = open.parent_path() / "." / open.filename();
                break;
            case Target::NewFile:
                target = fresh;
                break;
        }
        const auto cwd = fs::current_path();
        prompts.answerDialog(QString::fromStdString(target.string()));
        if (c.asked) prompts.answer(c.answer);
        if (c.written) prompts.answer(Ok);  // "сохранён успешно"
        UserKey(Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier);
        fs::current_path(cwd);

        std::vector<ScriptedPrompts::Asked> messages;
        for (const auto& a : prompts.asked)
            if (a.kind == ScriptedPrompts::Kind::Message) messages.push_back(a);
        ASSERT_EQ(messages.size(), std::size_t(c.asked) + std::size_t(c.written));
        if (c.asked) {
            const MessageRequest& question = messages[0].message;
            EXPECT_EQ(question.caption, q("Сохранить как..."));
            EXPECT_EQ(question.text, q("Файл \"%1\" уже существует. Заменить его?")
                                         .arg(QString::fromStdString(other.string())));
            EXPECT_EQ(question.icon, PromptIcon::Warning);
            EXPECT_EQ(question.buttons, unsigned(Yes | No));
            EXPECT_EQ(question.defaultButton, No);
        }
        if (c.written) {
            EXPECT_TRUE(messages.back().message.text.endsWith(q("сохранён успешно.")));
            EXPECT_FALSE(w->Modified());
            EXPECT_EQ(w->currentFile().CurrentName, target.string());
            EXPECT_EQ(ReadBack(target)->incoming[1].Nodes, "19");
        } else {
            // Nothing written, nothing of the window changed.
            EXPECT_EQ(ats::test::readFileBytes(other), otherText);
            EXPECT_TRUE(w->Modified());
            EXPECT_EQ(w->currentFile().CurrentName, open.string());
            EXPECT_EQ(ReadBack(open)->incoming[1].Nodes, "1");
        }
        EXPECT_EQ(prompts.unscripted, 0);
        if (w->Modified()) prompts.answer(No);
        ASSERT_TRUE(w->close());
        ASSERT_EQ(prompts.pending(), 0u);
        prompts.asked.clear();
    }
}

}  // namespace
}  // namespace ats::gui::test
