/*
 * Drives a real main window from tests, with scripted answers to its prompts and a temporary
 * folder for its files. SetUp makes the folder, Start or StartWith builds the window over it,
 * OpenText loads a configuration through the Open command, and TearDown destroys the window before
 * the folder. Focus, Type, Key and ClickRow send input straight to a widget, while the User
 * functions send it to a QWindow and leave it to Qt to find the widget. They share `w`, `prompts`
 * and `dir`, so a window has to be started before input is sent.
 */
#include "gui_fixture.h"

#include <QKeyEvent>
#include <QMenu>
#include <QStyleOptionMenuItem>
#include <QTabBar>
#include <QTimer>
#include <QWindow>
#include <cstdlib>

#include "config/configuration_io.h"
#include "config/ini_document.h"
#include "config/text_util.h"
#include "gui/translation.h"

namespace ats::gui::test {

QApplication& App() {
    static QApplication* app = [] {
        // The platform plugin is chosen while QApplication is constructed, so the variable must be
        // set before that. A value given from outside is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication refers to argc and argv for as long as it lives, so these are static and
        // not locals that end with the lambda.
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        auto* made = new QApplication(argc, argv);
        // As the program starts: Russian whatever the machine's locale.
        InstallRussianTranslation(*made);
        return made;
    }();
    return *app;
}

std::string cp(const char* utf8) {
    return cp1251::FromUtf8(utf8);
}

// Each line is copied out of its view, so the result does not depend on `masks` staying alive.
std::vector<std::string> MaskLines(const std::string& masks) {
    std::vector<std::string> out;
    for (std::string_view l : SplitLines(masks)) out.emplace_back(l);
    return out;
}

// Reads into a configuration of its own, so what it returns comes from the file on disk and not
// from the tables the window holds.
std::unique_ptr<TransitConfiguration> ReadBack(const std::filesystem::path& path) {
    auto c = std::make_unique<TransitConfiguration>();
    ResetConfiguration(c->incoming, c->outgoing);
    const IniDocument doc(path);
    ReadConfiguration(doc, c->incoming, c->outgoing);
    return c;
}

// Incoming direction k is named "in" and k, has node k and the mask 8 followed by k: direction 12
// is in12, node 12, mask 812. The shared digits let a filter such as "in1" match 1, 10, 11 and 12.
std::string MakeConfigText(int incoming, int outgoing, int masks) {
    std::string t = "[Common]\r\nIncoming=" + std::to_string(incoming) +
                    "\r\nOutgoing=" + std::to_string(outgoing) + "\r\n\r\n";
    for (int k = 1; k <= incoming; ++k) {
        const std::string n = std::to_string(k);
        t += "[Incoming_" + n + "]\r\nName=in" + n + "\r\nNodes=" + n + "\r\nMasks_1=8" + n +
             "\r\nMasksCount=1\r\nSynthez_Buzy=\r\nSynthez_Call=\r\n"
             "Synthez_Dial=\r\nSynthez_Free=\r\nSynthez_NoRoot=$0001\r\nIncomingTimeOut=0\r\n"
             "Author_Type=0\r\nAuthor_Param=\r\nPrefix=\r\nIgnoreMask=1\r\nUseBridge=0\r\n\r\n";
    }
    for (int k = 1; k <= outgoing; ++k) {
        const std::string n = std::to_string(k);
        t += "[Outgoing_" + n + "]\r\nName=out" + n + "\r\nNodes=" + n +
             "\r\nAlertTimeOut=-1\r\nDialDelayTimeOut=0\r\nUniDeleayTimeOut=0\r\n";
        // Each third line is DISABLED: of 12 lines, 3, 6, 9 and 12. Tests use this to tell which
        // line was removed or toggled. The outgoing directions all get the same table.
        for (int j = 1; j <= masks; ++j)
            t += "Masks_" + std::to_string(j) + (j % 3 == 0 ? "=DISABLED\r\n" : "=[1](1-)\r\n");
        t += "MasksCount=" + std::to_string(masks) + "\r\n\r\n";
    }
    return t;
}

// App() comes first because Qt cannot make a widget without a QApplication. No window is made
// here, so a test may still choose its arguments or options.
void WindowTest::SetUp() {
    App();
    dir = std::make_unique<ats::test::TempDir>();
    std::filesystem::create_directories(dir->path() / "bin");
}

// The window goes before the folder, so that its files are still there while it closes. `w` is
// null in a test that started no window.
void WindowTest::TearDown() {
    if (w) {
        w->hide();
        w.reset();
    }
    dir.reset();
}

void WindowTest::Start(const std::string& firstArgument) {
    StartWith({QString::fromStdString(ProgramPath().string()), firstArgument});
}

void WindowTest::StartWith(StartOptions options) {
    // Destroys the old window before the new one is built. The assignment below would do it the
    // other way round, with both alive at once.
    w.reset();
    // Copies of unsaved work stay in the test's own folder.
    if (options.recoveryFolder.empty()) options.recoveryFolder = dir->path() / "recovery";
    w = std::make_unique<TfrmATSPellar>(prompts, std::move(options));
    w->show();
    // Under a real X server with no window manager, the window asks for
    // the input focus itself.
    w->activateWindow();
    QApplication::setActiveWindow(w.get());
    // A failed ASSERT returns from this function only; the test that called it goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
}

std::filesystem::path WindowTest::OpenText(const std::string& text, const std::string& name) {
    const auto path = dir->path() / name;
    ats::test::writeFileBytes(path, text);
    if (!w) Start();
    EXPECT_FALSE(w->Modified()) << "Open would ask about the changes first";
    EXPECT_EQ(prompts.pending(), 0u) << "the Open dialog would take an answer meant for later";
    // The count before the trigger is the index the Open dialog's entry will get. Only that entry
    // is erased, and only if it is an OpenFile one, so messages asked during loading stay for the
    // test to count.
    const std::size_t before = prompts.asked.size();
    prompts.answerDialog(QString::fromStdString(path.string()));
    Action("miOpen")->trigger();
    if (prompts.asked.size() > before &&
        prompts.asked[before].kind == ScriptedPrompts::Kind::OpenFile)
        prompts.asked.erase(prompts.asked.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(w->currentFile().CurrentName, path.string());
    return path;
}

// A control on a page that is not current cannot take the focus and fails the check, so switch the
// page first.
void WindowTest::Focus(QWidget* widget) {
    widget->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), widget) << widget->objectName().toStdString();
}

void WindowTest::Type(QWidget* widget, const QString& text) {
    Focus(widget);
    KeyText(widget, text);
}

void WindowTest::KeyText(QWidget* widget, const QString& text) {
    // Key code 0 leaves the text as the only content of the event, which is how Cyrillic letters
    // get in. Sending an event does not move the focus; Type does that beforehand.
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

void WindowTest::Key(Qt::Key key, Qt::KeyboardModifiers mods) {
    QWidget* target =
        QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : w.get();
    QTest::keyClick(target, key, mods);
}

void WindowTest::ClickRow(QListWidget* list, int row) {
    Focus(list);
    // The rectangle is in viewport coordinates, hence the click on the viewport. Nothing is
    // scrolled here, so the row must already be in view.
    const QRect r = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

void WindowTest::Choose(QComboBox* combo, int index) {
    Focus(combo);
    combo->setCurrentIndex(index);
}

void WindowTest::UserClick(QWidget* target, std::optional<QPoint> at, Qt::KeyboardModifiers mods) {
    QWidget* top = target->window();
    ASSERT_NE(top->windowHandle(), nullptr) << target->objectName().toStdString();
    ASSERT_TRUE(target->isVisible()) << target->objectName().toStdString() << " is not shown";
    // A QWindow takes points in its own coordinates. Whatever widget lies on top at this point
    // gets the click, even if it is not `target`.
    const QPoint p = target->mapTo(top, at.value_or(target->rect().center()));
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, mods, p);
    QApplication::processEvents();
}

void WindowTest::UserDoubleClick(QWidget* target, std::optional<QPoint> at) {
    QWidget* top = target->window();
    ASSERT_NE(top->windowHandle(), nullptr);
    const QPoint p = target->mapTo(top, at.value_or(target->rect().center()));
    // Two clicks in quick succession; the window makes the second a double click.
    QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, p);
    QApplication::processEvents();
}

namespace {

// A context menu's drawing of an item, read through the step that draws it.
class MenuDrawing : public QMenu {
public:
    // The action is in this menu only for the length of the call. initStyleOption is protected in
    // QMenu, which is why a subclass asks for it.
    QString Text(QAction* action) {
        addAction(action);
        QStyleOptionMenuItem option;
        initStyleOption(&option, action);
        removeAction(action);
        return option.text;
    }
};

}  // namespace

QString WindowTest::ShownKey(QAction* action) {
    MenuDrawing drawing;
    // Qt puts the key after a tab in the item's text: "Delete\tDel" gives "Del", and text without
    // a tab gives an empty string.
    return drawing.Text(action).section(u'\t', 1);
}

WindowTest::MenuSeen WindowTest::UserContextMenu(QWidget* target, QPoint at, const char* choose) {
    MenuSeen seen;
    QWidget* top = target->window();
    const QPoint p = target->mapTo(top, at);
    // The menu runs its own loop from inside the click: it is answered from
    // there, once it shows.
    QTimer poll;
    poll.setInterval(10);
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            // Gives up after about two seconds of 10 ms ticks. When the click opens nothing and
            // returns, the local timer ends with the function and `opened` stays false.
            if (++tries > 200) poll.stop();
            return;
        }
        // Stopped before any key is sent, so a later tick cannot answer a second time.
        poll.stop();
        seen.opened = true;
        QAction* chosen = nullptr;
        // The three lists grow together: index i in each is the same action.
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() || !a->isVisible()) continue;
            seen.names.push_back(a->objectName().toStdString());
            seen.enabled.push_back(a->isEnabled());
            seen.keys.push_back(ShownKey(a));
            if (choose != nullptr && a->objectName() == QLatin1String(choose)) chosen = a;
        }
        if (chosen != nullptr) {
            menu->setActiveAction(chosen);
            QTest::keyClick(menu->windowHandle(), Qt::Key_Return);
        } else {
            QTest::keyClick(menu->windowHandle(), Qt::Key_Escape);
        }
    });
    poll.start();
    // Depending on the platform, Qt opens a context menu on the press or on the release, so both
    // are sent. The timer must already be running by then.
    QTest::mousePress(top->windowHandle(), Qt::RightButton, {}, p);
    QTest::mouseRelease(top->windowHandle(), Qt::RightButton, {}, p);
    QApplication::processEvents();
    return seen;
}

void WindowTest::UserClickTab(int index) {
    QTabBar* bar = pc()->tabBar();
    UserClick(bar, bar->tabRect(index).center());
}

void WindowTest::UserClickRow(QListWidget* list, int row, Qt::KeyboardModifiers mods) {
    // Scrolling comes first, because the rectangle taken next depends on the scroll position.
    list->scrollToItem(list->item(row));
    UserClick(list->viewport(), list->visualItemRect(list->item(row)).center(), mods);
}

void WindowTest::UserKey(Qt::Key key, Qt::KeyboardModifiers mods) {
    QWindow* target = QGuiApplication::focusWindow();
    if (target == nullptr) target = w->windowHandle();
    QTest::keyClick(target, key, mods);
    QApplication::processEvents();
}

void WindowTest::UserType(const std::string& ascii) {
    for (char c : ascii) {
        // Looked up anew for each character, since a key may open or close a window and move the
        // focus.
        QWindow* target = QGuiApplication::focusWindow();
        if (target == nullptr) target = w->windowHandle();
        QTest::keyClick(target, c);
    }
    QApplication::processEvents();
}

std::vector<QString> WindowTest::Rows(const QListWidget* list) const {
    std::vector<QString> rows;
    for (int r = 0; r < list->count(); ++r) rows.push_back(list->item(r)->text());
    return rows;
}

int WindowTest::MessagesAsked() const {
    int n = 0;
    for (const auto& a : prompts.asked) n += a.kind == ScriptedPrompts::Kind::Message ? 1 : 0;
    return n;
}

}  // namespace ats::gui::test
