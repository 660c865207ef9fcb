// A configuration file dragged from a file manager and dropped on the window
// opens as "Открыть..." opens it, with the same questions; a drop that
// holds no file of this computer is refused with a message.

#include <QDropEvent>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>
#include <QWindow>

#include "app_window_fixture.h"
#include "gui/beside_window.h"

namespace ats::gui::test {
namespace {

namespace fs = std::filesystem;

class FileDropTest : public AppWindowTest {
protected:
    // A drag over `over` and its drop there, delivered to the window as the
    // window system delivers them; true when the window took the drag.
    bool Drop(QWidget* over, const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        // A file manager gives the names as text too, which a field would take.
        QStringList names;
        for (const QUrl& url : urls) names << url.toString();
        mime.setText(names.join(QLatin1Char('\n')));
        QWindow* window = w->windowHandle();
        const QPointF at = over->mapTo(w.get(), over->rect().center());
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &mime,
                              Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
        const bool accepted = drop.isAccepted();
        // What the drop starts runs once the drop itself has ended.
        QApplication::processEvents();
        return accepted;
    }
    static QUrl File(const fs::path& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    }
    QLineEdit* NodesIn() const { return Control<QLineEdit>(in(), "edNodesIn"); }
};

TEST_F(FileDropTest, ADroppedFileOpensAsOpenWouldWithItsQuestions) {
    enum class Over { Pages, Field };
    const struct Case {
        const char* name;
        Over over;
        bool modified;
        PromptButton answer;  ///< to the unsaved-changes question, when asked
        bool opens;
    } cases[] = {
        {"on the pages", Over::Pages, false, NoButton, true},
        {"on a field, which does not take the name", Over::Field, false, NoButton, true},
        {"over changes dropped", Over::Pages, true, No, true},
        {"over changes, cancelled", Over::Pages, true, Cancel, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartApp();
        const fs::path first = MakeConfigFile("first.def", 1);
        const fs::path dropped = MakeConfigFile("dropped.def", 3);
        OpenNamed(first.string());
        if (c.modified) {
            Type(NodesIn(), QStringLiteral("4"));
            ASSERT_TRUE(w->Modified());
            prompts.answer(c.answer);
        }
        QWidget* over = c.over == Over::Field ? static_cast<QWidget*>(NodesIn())
                                              : Control<QListWidget>(in(), "lbNamesIn");
        EXPECT_TRUE(Drop(over, {File(dropped)}));
        std::size_t questions = 0;
        for (const auto& a : prompts.asked) {
            ASSERT_EQ(a.kind, ScriptedPrompts::Kind::Message);
            EXPECT_EQ(a.message.text, q("Были произведены изменения! Сохранить?"));
            ++questions;
        }
        EXPECT_EQ(questions, c.modified ? 1u : 0u);
        EXPECT_EQ(w->currentFile().CurrentName, (c.opens ? dropped : first).string());
        EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), c.opens ? 3 : 1);
        EXPECT_EQ(w->Modified(), !c.opens);
        EXPECT_EQ(NodesIn()->text(), c.opens ? QStringLiteral("1") : QStringLiteral("14"));
        EXPECT_EQ(prompts.unscripted, 0);
        if (w->Modified()) prompts.answer(No);
        ASSERT_TRUE(w->close());
        prompts.asked.clear();
    }
}

// Several links: the first local file among them opens; none, or a name
// that names no file, is said.
TEST_F(FileDropTest, OfSeveralLinksTheFirstLocalFileOpensAndNoFileIsRefused) {
    StartApp();
    const fs::path second = MakeConfigFile("second.def", 2);
    const fs::path third = MakeConfigFile("third.def", 3);
    QWidget* pages = pc();
    const QUrl web(QStringLiteral("https://example.com/station.def"));

    EXPECT_TRUE(Drop(pages, {web, File(second), File(third)}));
    EXPECT_EQ(w->currentFile().CurrentName, second.string());
    EXPECT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(), 2);
    EXPECT_EQ(MessagesAsked(), 0);

    const struct Refused {
        const char* name;
        QList<QUrl> urls;
        const char* text;
    } refused[] = {
        {"a link to the web",
         {web},
         "Открыть можно только файл конфигурации на этом компьютере, а "
         "«https://example.com/station.def» — не файл."},
        {"a file that is gone", {File(dir->path() / "gone.def")}, nullptr},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        prompts.asked.clear();
        prompts.answer(Ok);
        EXPECT_TRUE(Drop(pages, r.urls));
        ASSERT_EQ(MessagesAsked(), 1);
        const QString text = r.text != nullptr
                                 ? q(r.text)
                                 : q("Файл не найден!\r\n%1.").arg(r.urls.front().toLocalFile());
        EXPECT_EQ(prompts.asked[0].message.text, text);
        EXPECT_EQ(w->currentFile().CurrentName, second.string());
        EXPECT_FALSE(w->Modified());
    }
    EXPECT_EQ(prompts.unscripted, 0);
}

// A file dropped while a save runs beside the window is refused: the open
// it would start must not run inside the save.
TEST_F(FileDropTest, ADropWhileASaveRunsIsRefused) {
    StartApp();
    const fs::path first = MakeConfigFile("first.def", 1);
    const fs::path other = MakeConfigFile("other.def", 3);
    OpenNamed(first.string());
    Type(NodesIn(), QStringLiteral("4"));
    bool dropped = false;
    bool taken = true;
    SetBesideWindowProbe([&] {
        if (dropped || !w->statusBar()->currentMessage().startsWith(q("Сохранение файла"))) return;
        dropped = true;
        taken = Drop(pc(), {File(other)});
    });
    prompts.answer(Ok);
    UserKey(Qt::Key_S, Qt::ControlModifier);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    SetBesideWindowProbe({});
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(taken);
    EXPECT_EQ(w->currentFile().CurrentName, first.string());
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(ReadBack(first)->incoming[1].Nodes, "14");
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test
