// The window, on connecting, names the applies of several offices that wait
// for their confirmation or are overdue, and puts back the one the user
// chooses.
#include <gtest/gtest.h>

#include "db/office_apply.h"
#include "db/session.h"
#include "db_window_fixture.h"

namespace ats::gui::test {
namespace {

using ats::test::Arg;

class ApplyNotice : public DbWindowTest {
protected:
    // An apply of `offices` (identifier, base, new text) recorded as waiting,
    // as `ats-config apply --confirm-within` leaves it when its process is
    // killed; `overdue` moves its deadline into the past.
    int Apply(const std::vector<db::PlannedStore>& offices, bool overdue) {
        db::DbSession session;
        session.connect(dbPath, ats::test::kEmbeddedUser, ats::test::kEmbeddedPassword);
        db::OfficeApply apply(session);
        const int id = apply.newApplyId();
        EXPECT_EQ(
            apply.apply(offices, {"по плану p.json", "admin", "pc"}, id, std::chrono::seconds(600))
                .kind,
            db::ApplyOutcome::Kind::Stored);
        if (overdue)
            Others("UPDATE TB_APPLIES SET DEADLINE = CURRENT_TIMESTAMP - 1 WHERE APPLY_ID = ?",
                   {Arg::num(id)});
        return id;
    }
    std::string State(int id) {
        return Others("SELECT STATE FROM TB_APPLIES WHERE APPLY_ID = ?", {Arg::num(id)});
    }
};

TEST_F(ApplyNotice, ConnectingNamesWaitingAndOverdueAppliesAndPutsBackTheChosenOne) {
    MakeDatabase(ats::test::kRequiredRelease);
    const std::string a1 = MakeConfigText(1, 1, 1);
    const std::string b1 = MakeConfigText(2, 1, 2);
    Store("a", a1);
    Store("b", b1);
    Store("c", b1);
    const int waiting = Apply({{"a", 1, MakeConfigText(1, 2, 1)}}, false);
    const int overdue =
        Apply({{"b", 1, MakeConfigText(3, 1, 3)}, {"n", std::nullopt, a1}, {"c", 1, a1}}, true);
    Store("c", MakeConfigText(1, 0, 0));  // stored again since: left alone
    Start();

    prompts.answer(No);   // the waiting one stays
    prompts.answer(Yes);  // the overdue one goes back
    prompts.answer(Ok);   // what became of it
    FillConnect(QString::fromStdString(dbPath));
    UserClick(panel().btDBConnect);
    ASSERT_TRUE(w->IsDbConnected());
    EXPECT_EQ(prompts.unscripted, 0);
    EXPECT_EQ(prompts.pending(), 0u);

    const QStringList asked = MessageTexts();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_TRUE(asked[0].startsWith(
        QString::fromUtf8("В БД есть применение %1 нескольких настроек (a): оно ожидает "
                          "подтверждения до ")
            .arg(waiting)))
        << asked[0].toStdString();
    EXPECT_TRUE(asked[1].startsWith(
        QString::fromUtf8("В БД есть применение %1 нескольких настроек (b, c, n): срок его "
                          "подтверждения истёк ")
            .arg(overdue)))
        << asked[1].toStdString();
    EXPECT_TRUE(asked[1].endsWith(
        QString::fromUtf8("Вернуть каждым из них версию, которая была до применения?")));
    EXPECT_EQ(asked[2], QString::fromUtf8("Применение %1 возвращено.\r\n\r\nНастройки c "
                                          "сохранены снова после применения и оставлены как есть.")
                            .arg(overdue));
    EXPECT_EQ(prompts.asked[1].message.caption, QString::fromUtf8("Применение настроек"));

    EXPECT_EQ(State(waiting), "waiting");
    EXPECT_EQ(Stored("a"), MakeConfigText(1, 2, 1));
    EXPECT_EQ(State(overdue), "rolledback");
    EXPECT_EQ(Stored("b"), b1);
    EXPECT_EQ(Stored("n"), "<no row>");
    EXPECT_EQ(Stored("c"), MakeConfigText(1, 0, 0));
    EXPECT_EQ(Others("SELECT MESSAGE FROM TB_OFFICE_VERSIONS WHERE PKEY = 'b' AND VERSIONNO = 3"),
              cp1251::FromUtf8("возврат применения " + std::to_string(overdue) + " из окна"));

    // The next connect names only the one still waiting.
    prompts.asked.clear();
    prompts.answer(No);
    UserClick(panel().btDBDisconnect);
    UserClick(panel().btDBConnect);
    ASSERT_TRUE(w->IsDbConnected());
    ASSERT_EQ(MessageTexts().size(), 1);
    EXPECT_TRUE(MessageTexts()[0].contains(QString::number(waiting)));
}

// A user who may read the release and the offices but not the applies
// connects as before: there is nothing to offer, and nothing to complain of.
TEST_F(ApplyNotice, AUserWhoMayNotReadTheAppliesConnectsWithoutAWord) {
    MakeDatabase(ats::test::kRequiredRelease);
    Store("a", MakeConfigText(1, 1, 1));
    Apply({{"a", 1, MakeConfigText(1, 2, 1)}}, true);
    Others("GRANT SELECT ON DBOPTIONS TO VIEWER");
    Others("GRANT SELECT ON TB_OFFICE_DATA TO VIEWER");
    Start();
    FillConnect(QString::fromStdString(dbPath), QStringLiteral("VIEWER"));
    UserClick(panel().btDBConnect);
    ASSERT_TRUE(w->IsDbConnected());
    EXPECT_TRUE(MessageTexts().isEmpty()) << MessageTexts().join("|").toStdString();
    EXPECT_EQ(prompts.unscripted, 0);
    EXPECT_TRUE(Ids().contains(QStringLiteral("a")));
}

}  // namespace
}  // namespace ats::gui::test
