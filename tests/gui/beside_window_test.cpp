// Input given while a file is read or written beside the window: held, and
// given back whole once the command has ended; the file is whole.
#include "gui/beside_window.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <string>
#include <vector>

#include "config/file_io.h"
#include "gui_fixture.h"
#include "settings/app_settings.h"

namespace ats::gui::test {
namespace {

class BesideWindowTest : public WindowTest {
protected:
    void TearDown() override {
        SetBesideWindowProbe({});
        WindowTest::TearDown();
    }
    /// `act` runs once, while the window's status bar says `stage` (the
    /// work of that stage running beside the window); what the pages and
    /// the tables showed right after it is kept.
    void During(const char* stage, std::function<void()> act) {
        SetBesideWindowProbe([this, stage = q(stage), act = std::move(act)] {
            if (acted || !w->statusBar()->currentMessage().startsWith(stage)) return;
            acted = true;
            ranBeside = BesideWindowRunning();
            act();
            nodesShownDuring = Control<QLineEdit>(in(), "edNodesIn")->text();
            addedDuring = w->incomingTable().usedCount();
            visibleDuring = w->isVisible();
        });
    }
    /// Lets the input given back reach the window.
    static void Settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

    bool acted = false;
    bool ranBeside = false;
    QString nodesShownDuring;
    int addedDuring = -1;
    bool visibleDuring = false;
};

TEST_F(BesideWindowTest, KeysTypedWhileASaveRunsReachTheFieldAfterIt) {
    const auto path = OpenText(MakeConfigText(2, 2, 2));
    auto* nodes = Control<QLineEdit>(in(), "edNodesIn");
    Focus(nodes);
    UserType("5");
    During("Сохранение файла", [this] { UserType("79"); });
    prompts.answer(Ok);
    UserKey(Qt::Key_S, Qt::ControlModifier);
    Settle();
    ASSERT_TRUE(acted);
    EXPECT_TRUE(ranBeside);
    // Held while the file was written: the field still showed what was saved.
    EXPECT_EQ(nodesShownDuring, QStringLiteral("15"));
    // The file is whole and holds what was typed before the save.
    EXPECT_EQ(ReadBack(path)->incoming[1].Nodes, "15");
    EXPECT_EQ(ats::test::readFileBytes(path), w->GetConfigText());
    // What was typed meanwhile is in the field, and a save stores it.
    EXPECT_EQ(nodes->text(), QStringLiteral("1579"));
    prompts.answer(Ok);
    UserKey(Qt::Key_S, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(ReadBack(path)->incoming[1].Nodes, "1579");
    EXPECT_EQ(prompts.unscripted, 0);
}

// The file saved joins the recent files, whose settings file is written and
// synced beside the window too.
TEST_F(BesideWindowTest, KeysTypedWhileTheRecentFilesAreWrittenReachTheFieldAfterIt) {
    const auto path = OpenText(MakeConfigText(2, 2, 2));
    auto* nodes = Control<QLineEdit>(in(), "edNodesIn");
    Focus(nodes);
    UserType("5");
    During("Запись настроек", [this] { UserType("6"); });
    prompts.answer(Ok);
    UserKey(Qt::Key_S, Qt::ControlModifier);
    Settle();
    ASSERT_TRUE(acted);
    EXPECT_TRUE(ranBeside);
    EXPECT_EQ(nodesShownDuring, QStringLiteral("15"));
    EXPECT_EQ(nodes->text(), QStringLiteral("156"));
    EXPECT_EQ(ReadBack(path)->incoming[1].Nodes, "15");
    const auto recent = ats::settings::LoadRecentFiles(w->SettingsFileName());
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(std::filesystem::path(recent.front()), std::filesystem::absolute(path));
    EXPECT_EQ(prompts.unscripted, 0);
}

TEST_F(BesideWindowTest, AClickWhileASaveRunsActsAfterItAndIsNotSaved) {
    const auto path = OpenText(MakeConfigText(2, 2, 2));
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    During("Сохранение файла", [this] { UserClick(Control<QToolButton>(in(), "btAddIN")); });
    prompts.answer(Ok);
    UserKey(Qt::Key_S, Qt::ControlModifier);
    Settle();
    ASSERT_TRUE(acted);
    EXPECT_EQ(addedDuring, 2);
    const auto saved = ReadBack(path);
    EXPECT_EQ(saved->incoming.usedCount(), 2);
    EXPECT_EQ(saved->incoming[1].Nodes, "15");
    // The click added its direction once the save had ended: unsaved now.
    EXPECT_EQ(w->incomingTable().usedCount(), 3);
    EXPECT_TRUE(w->Modified());
}

TEST_F(BesideWindowTest, AClickAndKeysWhileAFileOpensActOnTheOpenedConfiguration) {
    OpenText(MakeConfigText(2, 2, 2));
    const auto other = dir->path() / "other.def";
    std::string text = MakeConfigText(3, 1, 1);
    ats::test::writeFileBytes(other, text);
    auto* nodes = Control<QLineEdit>(in(), "edNodesIn");
    // The open leaves no field focused: a click on one comes first.
    During("Открытие файла", [this, nodes] {
        UserClick(nodes);
        UserKey(Qt::Key_End);
        UserType("4");
    });
    prompts.answerDialog(QString::fromStdString(other.string()));
    UserKey(Qt::Key_O, Qt::ControlModifier);
    Settle();
    ASSERT_TRUE(acted);
    EXPECT_TRUE(ranBeside);
    EXPECT_EQ(nodesShownDuring, QStringLiteral("1"));
    EXPECT_EQ(w->currentFile().CurrentName, other.string());
    EXPECT_EQ(w->incomingTable().usedCount(), 3);
    EXPECT_EQ(nodes->text(), QStringLiteral("14"));
    EXPECT_EQ(prompts.unscripted, 0);
}

TEST_F(BesideWindowTest, AWindowClosedWhileASaveRunsClosesOnceTheFileIsWhole) {
    const auto path = OpenText(MakeConfigText(2, 2, 2));
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    During("Сохранение файла", [this] { w->close(); });
    prompts.answer(Ok);
    UserKey(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(acted);
    EXPECT_TRUE(visibleDuring);
    Settle();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(ReadBack(path)->incoming[1].Nodes, "15");
    // Saved, so closing asked nothing.
    EXPECT_EQ(prompts.unscripted, 0);
    EXPECT_EQ(MessagesAsked(), 1);
}

// The routes of 400 incoming and 300 outgoing directions: a block of all of
// them is large enough to be built beside the window, and so is its undo.
class RoutesBesideWindowTest : public BesideWindowTest {
protected:
    void SetUp() override {
        BesideWindowTest::SetUp();
        OpenText(MakeConfigText(kIncoming, kOutgoing, kIncoming));
        for (int k = 1; k <= kOutgoing; ++k) opened.push_back(w->outgoingTable()[k].Masks);
        UserClickTab(2);
        tv = Control<QTableView>("tvRoutes");
        UserClick(tv->viewport(), tv->visualRect(tv->model()->index(0, 0)).center());
        UserKey(Qt::Key_A, Qt::ControlModifier);
    }
    /// Every outgoing direction's mask lines, each made by `line` from the
    /// incoming direction's number (from 1) and the line it had when opened.
    std::vector<std::string> MasksWhere(
        const std::function<std::string(int, const std::string&)>& line) const {
        std::vector<std::string> masks;
        for (const std::string& table : opened) {
            std::string made;
            int r = 0;
            for (const std::string& was : MaskLines(table)) made += line(++r, was) + "\r\n";
            masks.push_back(made);
        }
        return masks;
    }
    std::vector<std::string> Masks() const {
        std::vector<std::string> masks;
        for (int k = 1; k <= kOutgoing; ++k) masks.push_back(w->outgoingTable()[k].Masks);
        return masks;
    }
    /// Where the tables `actual` first differ from `expected`, as a person
    /// would look it up; empty when they agree.
    static std::string FirstDifference(const std::vector<std::string>& actual,
                                       const std::vector<std::string>& expected) {
        if (actual.size() != expected.size())
            return std::to_string(actual.size()) + " tables, not " +
                   std::to_string(expected.size());
        for (std::size_t k = 0; k < actual.size(); ++k) {
            if (actual[k] == expected[k]) continue;
            const auto a = MaskLines(actual[k]);
            const auto e = MaskLines(expected[k]);
            for (std::size_t r = 0; r < std::max(a.size(), e.size()); ++r) {
                const std::string got = r < a.size() ? a[r] : "(none)";
                const std::string want = r < e.size() ? e[r] : "(none)";
                if (got != want)
                    return "out" + std::to_string(k + 1) + " line " + std::to_string(r + 1) + ": " +
                           got + ", not " + want;
            }
            return "out" + std::to_string(k + 1) + ": the line ends differ";
        }
        return {};
    }

    std::vector<std::string> allDisabled() const {
        return MasksWhere([](int, const std::string&) { return "DISABLED"; });
    }

    static constexpr int kIncoming = 400;
    static constexpr int kOutgoing = 300;
    std::vector<std::string> opened;
    QTableView* tv = nullptr;
};

TEST_F(RoutesBesideWindowTest, KeysAndAClickWhileABlockIsDisabledActOnceItIsWhole) {
    auto* filter = Control<QLineEdit>("edRoutesInFilter");
    std::vector<std::string> masksDuring;
    During("Отключение маршрутов", [&] {
        UserClick(filter);
        UserType("in1");
        UserClick(Control<QPushButton>("btRoutesAllow"));
        masksDuring = Masks();
    });
    UserClick(Control<QPushButton>("btRoutesDisable"));
    Settle();
    ASSERT_TRUE(acted);
    EXPECT_TRUE(ranBeside);
    // Held while the block was built: the tables were as opened.
    EXPECT_EQ(FirstDifference(masksDuring, opened), "");
    EXPECT_EQ(filter->text(), QStringLiteral("in1"));
    // The click came after the keys: it allowed only the rows the filter
    // left (in1, in10-in19, in100-in199); a line that was disabled when
    // opened had no rewrite to give back and comes back as the default.
    const auto shown = [](int r) {
        const std::string name = std::to_string(r);
        return name.front() == '1';
    };
    EXPECT_EQ(FirstDifference(Masks(), MasksWhere([&](int r, const std::string&) {
                                  return shown(r) ? std::string("[1](1-)")
                                                  : std::string("DISABLED");
                              })),
              "");
    EXPECT_TRUE(w->Modified());
    // Two steps: the allow, then the disable of the whole block.
    Action("miUndo")->trigger();
    EXPECT_EQ(FirstDifference(Masks(), allDisabled()), "");
    Action("miUndo")->trigger();
    EXPECT_EQ(FirstDifference(Masks(), opened), "");
    EXPECT_FALSE(w->Modified());
    Action("miRedo")->trigger();
    EXPECT_EQ(FirstDifference(Masks(), allDisabled()), "");
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(prompts.unscripted, 0);
}

TEST_F(RoutesBesideWindowTest, KeysWhileABlockIsUndoneReachTheFieldAfterIt) {
    UserClick(Control<QPushButton>("btRoutesDisable"));
    ASSERT_EQ(FirstDifference(Masks(), allDisabled()), "");
    auto* filter = Control<QLineEdit>("edRoutesOutFilter");
    std::vector<std::string> masksDuring;
    During("Отмена: отключение маршрутов", [&] {
        UserClick(filter);
        UserType("out2");
        masksDuring = Masks();
    });
    ASSERT_EQ(QApplication::focusWidget(), tv);
    UserKey(Qt::Key_Z, Qt::ControlModifier);
    Settle();
    ASSERT_TRUE(acted);
    EXPECT_TRUE(ranBeside);
    EXPECT_EQ(FirstDifference(masksDuring, allDisabled()), "");
    EXPECT_EQ(FirstDifference(Masks(), opened), "");
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(filter->text(), QStringLiteral("out2"));
    // What the disable remembered went back with it: allowing again gives
    // the default line, as for lines never disabled here.
    UserClick(tv->viewport(), tv->visualRect(tv->model()->index(0, 1)).center());
    UserClick(Control<QPushButton>("btRoutesDisable"));
    UserClick(Control<QPushButton>("btRoutesAllow"));
    EXPECT_EQ(w->outgoingTable()[2].Masks, opened[1]);
}

// Input held while work ran, given back while a modal box that the first of
// it opened is up: what follows is for the window behind the box, which the
// box keeps it from, as it does input given now. Without the box it all
// arrives: a click, keys, a double click and a close.
TEST(HeldInputTest, WhatComesBackWhileAModalBoxIsOpenNeverReachesTheWindowBehindIt) {
    App();
    for (const bool boxOpens : {false, true}) {
        SCOPED_TRACE(boxOpens ? "a box opens" : "no box");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* button = new QPushButton(QStringLiteral("box"), &window);
        button->setFocusPolicy(Qt::NoFocus);
        auto* field = new QLineEdit(&window);
        auto* list = new QListWidget(&window);
        list->addItems({QStringLiteral("one"), QStringLiteral("two")});
        for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(field),
                           static_cast<QWidget*>(list)})
            layout->addWidget(w);
        int doubleClicks = 0;
        QObject::connect(list, &QListWidget::itemDoubleClicked, [&] { ++doubleClicks; });
        QString textWhileBoxOpen = QStringLiteral("(no box)");
        int doubleClicksWhileBoxOpen = -1;
        bool visibleWhileBoxOpen = false;
        QObject::connect(button, &QPushButton::clicked, [&] {
            if (!boxOpens) return;
            QDialog box(&window);
            // Once the input given back had its turn, the box is looked
            // behind and closed.
            QTimer::singleShot(100, &box, [&] {
                textWhileBoxOpen = field->text();
                doubleClicksWhileBoxOpen = doubleClicks;
                visibleWhileBoxOpen = window.isVisible();
                box.reject();
            });
            box.exec();
        });
        window.resize(300, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), field);

        QWindow* handle = window.windowHandle();
        const auto at = [&](QWidget* w, QPoint p) { return w->mapTo(&window, p); };
        SetBesideWindowProbe([&] {
            QTest::mouseClick(handle, Qt::LeftButton, {}, at(button, button->rect().center()));
            QTest::keyClick(handle, 'a');
            QTest::keyClick(handle, 'b');
            const QRect row = list->visualItemRect(list->item(1));
            QTest::mouseDClick(handle, Qt::LeftButton, {}, at(list->viewport(), row.center()));
            window.close();
        });
        RunBesideWindow(&window, QStringLiteral("work"), [] {});
        SetBesideWindowProbe({});
        const auto settled = [&] {
            return boxOpens ? doubleClicksWhileBoxOpen >= 0 : !window.isVisible();
        };
        for (int i = 0; i < 100 && !settled(); ++i) QTest::qWait(20);
        QTest::qWait(20);
        if (boxOpens) {
            EXPECT_EQ(textWhileBoxOpen, QString());
            EXPECT_EQ(doubleClicksWhileBoxOpen, 0);
            EXPECT_TRUE(visibleWhileBoxOpen);
            // Dropped, not kept for later.
            EXPECT_EQ(field->text(), QString());
            EXPECT_EQ(doubleClicks, 0);
            EXPECT_TRUE(window.isVisible());
        } else {
            EXPECT_EQ(field->text(), QStringLiteral("ab"));
            EXPECT_EQ(doubleClicks, 1);
            EXPECT_FALSE(window.isVisible());
        }
    }
}

}  // namespace
}  // namespace ats::gui::test
