// Whether the exchange has taken what is stored, as the window shows it: the
// mark beside the identifier box and in the list, read beside the window
// without its busy box, and a note in the status bar on a store the exchange
// leaves untaken.

#include <QAbstractItemView>
#include <QLabel>
#include <QProgressDialog>
#include <QStyledItemDelegate>

#include "db_window_fixture.h"

namespace ats::gui::test {
namespace {

class OfficeState : public DbWindowTest {
protected:
    void TakeAsTheExchange(const std::string& id) {
        auto db =
            db::Database::attach(dbPath, ats::test::kEmbeddedUser, ats::test::kEmbeddedPassword);
        ats::test::TakeAsTheExchange(db, id);
    }
    QString Mark() const { return Control<QLabel>("lDBIDState")->text(); }
    QString Note() const { return Control<QLabel>("lApplyNote")->text(); }
};

TEST_F(OfficeState, TheMarkFollowsTheExchangeAndALateTakeIsNoted) {
    MakeDatabase(ats::test::kRequiredRelease);
    Store("office", MakeConfigText(2, 1, 2));
    StartOptions options{QString::fromStdString(ProgramPath().string()), {}};
    options.stateRefresh = std::chrono::milliseconds(150);
    options.applyWarnAfter = std::chrono::milliseconds(400);
    StartWith(std::move(options));
    int busyBoxes = 0;
    QTimer watchBusy;
    QObject::connect(&watchBusy, &QTimer::timeout, [&] {
        auto* box = w->findChild<QProgressDialog*>(QStringLiteral("dbBusy"));
        if (box != nullptr && box->isVisible()) ++busyBoxes;
    });
    watchBusy.start(20);
    ConnectThroughPanel();
    TypeId(QStringLiteral("office"));
    QTRY_COMPARE_WITH_TIMEOUT(Mark(), q("ожидает применения"), 5000);
    // The list shows it too, and leaves what is typed alone.
    auto* list = dynamic_cast<QStyledItemDelegate*>(panel().cbDBIDs->view()->itemDelegate());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->displayText(QStringLiteral("office"), QLocale()),
              q("office   — ожидает применения"));
    TypeId(QStringLiteral("branch"));
    QTest::qWait(400);
    EXPECT_EQ(panel().cbDBIDs->currentText(), QStringLiteral("branch"));
    EXPECT_EQ(Mark(), QString());
    TypeId(QStringLiteral("office"));

    TakeAsTheExchange("office");
    QTRY_COMPARE_WITH_TIMEOUT(Mark(), q("применено"), 5000);
    // Loading reads the text and leaves the exchange's mark as it is.
    Click(panel().btLoadID);
    QTest::qWait(400);
    EXPECT_EQ(Mark(), q("применено"));

    // Stored again: pending at once, and noted once the exchange is late.
    Type(Control<QLineEdit>(in(), "edNodesIn"), QStringLiteral("5"));
    TypeId(QStringLiteral("office"));
    prompts.answer(Ok);
    Click(panel().btSaveID);
    EXPECT_EQ(Mark(), q("ожидает применения"));
    EXPECT_EQ(Note(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(Note().contains(QStringLiteral("office")), 5000);
    TakeAsTheExchange("office");
    QTRY_COMPARE_WITH_TIMEOUT(Mark(), q("применено"), 5000);
    EXPECT_EQ(Note(), QString());

    // Disconnected: no state is known.
    Click(panel().btDBDisconnect);
    EXPECT_EQ(Mark(), QString());
    EXPECT_EQ(busyBoxes, 0) << "a read of the states waited in front of the user";
    EXPECT_EQ(prompts.unscripted, 0);
}

}  // namespace
}  // namespace ats::gui::test
