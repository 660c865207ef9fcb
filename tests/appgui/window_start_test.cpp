// The window comes back as it was left: on the page and with the panels it
// was closed with, each showing the configuration it opened, whether from
// the command line or from a recovery copy.

#include <spawn.h>
#include <sys/wait.h>

#include <QDataStream>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "app/check_panel.h"
#include "app/recovery.h"
#include "app_window_fixture.h"
#include "editor/routing_model.h"
#include "gui/prompts.h"
#include "recovery_fixture.h"
#include "settings/app_settings.h"

extern char** environ;

namespace ats::gui::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRoutesPage = 2;

// Three incoming and two outgoing directions with two findings: a key the
// program does not read (a save loses it, and so does the recovery copy,
// which is the configuration as it would be saved) and two outgoing names
// that differ only in case.
std::string TextWithFindings() {
    std::string text = MakeConfigText(3, 2, 3);
    const std::string in2 = "Name=in2\r\n";
    text.replace(text.find(in2), in2.size(), in2 + "Comment=keep me\r\n");
    const std::string out2 = "Name=out2\r\n";
    text.replace(text.find(out2), out2.size(), "Name=OUT1\r\n");
    return text;
}

std::vector<QString> DetailsOf(const std::vector<TargetLine>& lines) {
    std::vector<QString> details;
    for (const TargetLine& line : lines) details.push_back(line.detail);
    return details;
}

class WindowStartTest : public AppWindowTest {
protected:
    fs::path RecoveryDir() const { return dir->path() / "recovery"; }

    void StartOn(const std::string& firstArgument) {
        StartOptions options{QString::fromStdString(ProgramPath().string()), firstArgument};
        options.networkDrives = &drives;
        options.computerName = &computer;
        options.registry = &registry;
        options.recoveryDelay = std::chrono::milliseconds(50);
        options.recoveryFolder = RecoveryDir();
        StartWith(std::move(options));
    }

    // Leaves the window on the routes page with the check panel open, as a
    // person does, and closes it.
    void LeaveOnRoutesWithThePanel() {
        UserClickTab(kRoutesPage);
        UserKey(Qt::Key_F7);
        ASSERT_TRUE(Panel()->isVisible());
        ASSERT_TRUE(w->close());
    }

    CheckPanel* Panel() const { return Control<CheckPanel>("dockCheck"); }
    QTableView* Grid() const { return Control<QTableView>("tvRoutes"); }

    // The panel once its check has ended.
    void WaitForTheCheck() const {
        CheckPanel* panel = Panel();
        ASSERT_TRUE(QTest::qWaitFor([panel] { return !panel->running() && SummaryOf(panel) != ""; },
                                    10000));
    }
    static QString SummaryOf(const CheckPanel* panel) {
        return panel->findChild<QLabel*>(QStringLiteral("lCheckSummary"))->text();
    }

    // What the window shows of the configuration it opened before anything
    // is changed: the findings of the panel, the grid of the routes page,
    // and a click and Space in the grid.
    void ExpectTheRoutesAndTheFindingsShown(const std::vector<QString>& findings) {
        CheckPanel* panel = Panel();
        EXPECT_TRUE(panel->isVisible());
        WaitForTheCheck();
        EXPECT_EQ(DetailsOf(panel->lines()), findings) << SummaryOf(panel).toStdString();
        EXPECT_TRUE(SummaryOf(panel).startsWith(q("Замечаний: %1,").arg(findings.size())))
            << SummaryOf(panel).toStdString();

        EXPECT_EQ(pc()->currentIndex(), kRoutesPage);
        QTableView* grid = Grid();
        ASSERT_TRUE(grid->isVisible());
        QAbstractItemModel* model = grid->model();
        ASSERT_EQ(model->rowCount(), 3);
        ASSERT_EQ(model->columnCount(), 2);
        EXPECT_EQ(model->headerData(1, Qt::Vertical, RoutingModel::kNameRole).toString(),
                  QStringLiteral("in2"));
        // Row in1, column out2 is an allowed line; a person's click and
        // Space disable it on the page and in the tables.
        const QModelIndex cell = model->index(0, 1);
        UserClick(grid->viewport(), grid->visualRect(cell).center());
        EXPECT_EQ(grid->currentIndex(), cell);
        UserKey(Qt::Key_Space);
        EXPECT_EQ(static_cast<RoutingModel::Cell>(cell.data(RoutingModel::kCellRole).toInt()),
                  RoutingModel::Cell::Disabled);
        EXPECT_EQ(MaskLines(w->outgoingTable()[2].Masks)[0], "DISABLED");
        EXPECT_TRUE(w->Modified());
    }
};

TEST_F(WindowStartTest, AStartOnAFileShowsItOnTheRoutesPageAndInTheCheckPanelLeftOpen) {
    const std::string file = MakeConfigFile("station.def");
    ats::test::writeFileBytes(file, TextWithFindings());
    StartOn(file);
    LeaveOnRoutesWithThePanel();

    StartOn(file);
    ASSERT_EQ(w->currentFile().CurrentName, file);
    ExpectTheRoutesAndTheFindingsShown(
        {QStringLiteral("Incoming_2/Comment"), QStringLiteral("Outgoing_2/Name")});
    prompts.answer(No);  // the change is not kept
    EXPECT_TRUE(w->close());
    EXPECT_EQ(prompts.unscripted, 0);
}

TEST_F(WindowStartTest, ARestoredCopyShowsOnTheRoutesPageAndInTheCheckPanelLeftOpen) {
    const std::string file = MakeConfigFile("station.def");
    ats::test::writeFileBytes(file, TextWithFindings());
    StartOn(file);
    // An unsaved change whose copy a killed window would have left.
    UserClickTab(kRoutesPage);
    QTableView* grid = Grid();
    UserClick(grid->viewport(), grid->visualRect(grid->model()->index(1, 0)).center());
    UserKey(Qt::Key_Space);
    ASSERT_TRUE(w->Modified());
    const fs::path own = OwnRecoveryFile(RecoveryDir());
    ASSERT_TRUE(QTest::qWaitFor([&own] { return ReadRecoveryCopy(own).has_value(); }, 10000));
    LeaveAsCrashed(own);
    UserKey(Qt::Key_F7);
    prompts.answer(No);  // closed without saving; the copy left stays
    ASSERT_TRUE(w->close());

    prompts.asked.clear();
    prompts.answer(Yes);
    StartOn({});
    ASSERT_EQ(MessagesAsked(), 1);
    EXPECT_TRUE(
        prompts.asked[0].message.text.startsWith(q("Восстановить несохранённые изменения")));
    ASSERT_EQ(w->currentFile().CurrentName, file);
    EXPECT_EQ(MaskLines(w->outgoingTable()[1].Masks)[1], "DISABLED");
    ExpectTheRoutesAndTheFindingsShown({QStringLiteral("Outgoing_2/Name")});
    prompts.answer(No);
    EXPECT_TRUE(w->close());
    EXPECT_EQ(prompts.unscripted, 0);
}

// The window and a box it asks carry the icon the desktop entry names, the
// pictures the package installs.
TEST_F(WindowStartTest, TheWindowAndItsBoxesCarryTheProgramsIcon) {
    StartOn({});
    const QIcon icon = w->windowIcon();
    ASSERT_FALSE(icon.isNull());
    const fs::path source(ATS_SOURCE_DIR);
    for (const int size : {16, 32, 48, 256}) {
        SCOPED_TRACE(size);
        const QImage installed(QString::fromStdString(
            (source / "packaging/icons" / (std::to_string(size) + "x" + std::to_string(size)) /
             "atspellar.png")
                .string()));
        ASSERT_FALSE(installed.isNull());
        // Compared as the pixmap holds them: premultiplied.
        EXPECT_EQ(icon.pixmap(size, size).toImage(),
                  installed.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    // A box of the program's own prompts, shown over the window.
    QtPrompts real(w.get());
    QImage boxIcon;
    QTimer::singleShot(0, [&boxIcon] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr) return;
        boxIcon = box->windowIcon().pixmap(32, 32).toImage();
        box->close();
    });
    real.message({q("Проверка"), q("Значок"), PromptIcon::Information, Ok, Ok});
    EXPECT_EQ(boxIcon, icon.pixmap(32, 32).toImage());
}

// A remembered place that no longer fits the screens there are is moved and
// shrunk onto one, the menu bar on it; left there, it stays remembered as it
// was, for the screen it was made on. One that fits comes back as it was.
TEST_F(WindowStartTest, APlaceOffTheScreensIsMovedOntoOneAndKeptForItsOwn) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    const struct Case {
        const char* name;
        QRect place;
        const char* madeOn;  ///< the screen it was made on; null: this one
        bool fits;
        /// Made on a screen twice as wide, as at another scale: Qt gives
        /// the place up and the window opens where it always does.
        bool givenUp = false;
    } cases[] = {
        {"larger than the screen and above it", QRect(26, -62, 1548, 1122), nullptr, false},
        {"on a screen that is gone", QRect(2000, 100, 600, 500), "HDMI-2 1600,0 1600x1000", false},
        {"made at another scale", QRect(26, -62, 1548, 1122), "HDMI-1 0,0 3200x2000", false},
        {"given up by Qt", QRect(30, 60, 600, 500), "HDMI-1 0,0 1600x1600", false, true},
        {"within this screen", QRect(30, 60, 600, 500), nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOn({});
        w->setGeometry(c.place);
        ASSERT_EQ(w->geometry(), c.place);
        ASSERT_TRUE(w->close());
        settings::WindowPlaces remembered = settings::LoadWindowPlaces(SettingsPath());
        ASSERT_FALSE(remembered.screen.empty());
        if (c.givenUp) {
            // Qt's own record of the place holds the width of the screen it
            // was made on after its two rectangles, screen number and flags.
            QByteArray qt = QByteArray::fromBase64(QByteArray::fromStdString(remembered.geometry));
            constexpr int kScreenWidthAt = 4 + 2 + 2 + 16 + 16 + 4 + 1 + 1;
            ASSERT_GE(qt.size(), kScreenWidthAt + 4);
            QDataStream width(&qt, QIODevice::ReadWrite);
            width.device()->seek(kScreenWidthAt);
            qint32 was = 0;
            width >> was;
            ASSERT_EQ(was, screen->geometry().width());
            width.device()->seek(kScreenWidthAt);
            width << qint32(2 * was);
            remembered.geometry = qt.toBase64().toStdString();
        }
        if (c.madeOn != nullptr) {
            remembered.screen = c.madeOn;
            settings::SaveWindowPlaces(SettingsPath(), remembered);
        }

        StartOn({});
        const QRect now = w->geometry();
        if (c.fits) {
            EXPECT_EQ(now, c.place);
        } else {
            EXPECT_TRUE(available.contains(w->frameGeometry()))
                << now.x() << "," << now.y() << " " << now.width() << "x" << now.height();
            EXPECT_TRUE(available.contains(w->menuBar()->mapToGlobal(QPoint(0, 0))));
            EXPECT_LE(now.width(), available.width());
            EXPECT_LE(now.height(), available.height());
            EXPECT_GE(now.width(), w->minimumWidth());
        }
        if (!c.givenUp && c.place.size().boundedTo(available.size()) == c.place.size()) {
            EXPECT_EQ(now.size(), c.place.size()) << "moved, not shrunk";
        }
        ASSERT_TRUE(w->close());
        const settings::WindowPlaces kept = settings::LoadWindowPlaces(SettingsPath());
        if (!c.fits) {
            EXPECT_EQ(kept.geometry, remembered.geometry);
            EXPECT_EQ(kept.screen, remembered.screen);
        }

        // Moved by the user where the window now is, the new place is kept.
        StartOn({});
        const QRect moved(available.topLeft() + QPoint(5, 40), QSize(560, 480));
        w->setGeometry(moved);
        ASSERT_TRUE(w->close());
        StartOn({});
        EXPECT_EQ(w->geometry(), moved);
        ASSERT_TRUE(w->close());
        std::filesystem::remove(SettingsPath());
    }
    EXPECT_EQ(prompts.unscripted, 0);
}

constexpr char kSmallScreenChild[] = "ATS_SMALL_SCREEN_CHILD";

// Run by the test below in a process of its own, at a scale that leaves the
// test screen (800 × 800) too small for the window's own first place.
TEST_F(WindowStartTest, ChildOpensOnAScreenTooSmallForItsFirstPlace) {
    const char* into = std::getenv(kSmallScreenChild);
    if (into == nullptr) GTEST_SKIP() << "the child of TheFirstPlaceFitsAScreenTooSmallForIt";
    StartOn({});
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(available.height(), 560) << "the scale did not make the screen small";
    EXPECT_TRUE(available.contains(w->frameGeometry()));
    EXPECT_TRUE(available.contains(w->menuBar()->mapToGlobal(QPoint(0, 0))));
    EXPECT_GE(w->height(), w->minimumHeight());
    ASSERT_TRUE(w->close());
    if (!HasFailure()) ats::test::writeFileBytes(fs::path(into) / "fitted", "yes");
}

TEST_F(WindowStartTest, TheFirstPlaceFitsAScreenTooSmallForIt) {
    if (std::getenv(kSmallScreenChild) != nullptr) GTEST_SKIP() << "in the child";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string_view(*e).rfind("QT_SCALE_FACTOR=", 0) != 0) env.emplace_back(*e);
    env.push_back(std::string(kSmallScreenChild) + "=" + dir->path().string());
    env.emplace_back("QT_SCALE_FACTOR=1.5");
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = self;
    std::string arg1 = "--gtest_filter=WindowStartTest.ChildOpensOnAScreenTooSmallForItsFirstPlace";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(dir->path() / "fitted"));
}

}  // namespace
}  // namespace ats::gui::test
