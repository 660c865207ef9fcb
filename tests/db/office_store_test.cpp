#include "db/office_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db/session.h"
#include "fb_test_support.h"
#include "support/required_release.h"
#include "support/tcp_proxy.h"
#include "support/temp_dir.h"

namespace ats::db {
namespace {

using test::TempDir;

class OfficeStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::PrepareEmbeddedFirebird();
        path_ = (dir_ / "office.fdb").string();
        { auto db = test::CreateDatabaseAtRelease(path_, test::kRequiredRelease); }
        session_.connect(path_, test::kEmbeddedUser, test::kEmbeddedPassword);
    }

    // What another program of the exchange sees over its own connection.
    std::string seenByOthers(const std::string& sql) {
        auto db = Database::attach(path_, test::kEmbeddedUser, test::kEmbeddedPassword);
        return test::QueryRows(db, sql);
    }

    TempDir dir_;
    std::string path_;
    DbSession session_;
    OfficeStore store_{session_};
};

TEST_F(OfficeStoreTest, StoresLoadsAndListsTransitConfigurationsOnly) {
    std::string everyByte;
    for (int b = 1; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
    const std::string tricky = "o'1\"; DROP TABLE TB_OFFICE_DATA; --";
    store_.store("alpha", "[Common]\r\n");
    store_.store(tricky, everyByte);
    store_.store(" spaced", "x");  // a leading blank is part of the name
    store_.store("mini", "other scenario", 1);

    EXPECT_EQ(store_.list(), (std::vector<std::string>{"alpha", tricky, " spaced"}));
    EXPECT_EQ(store_.load(tricky), everyByte);
    EXPECT_EQ(store_.load(" spaced"), "x");
    EXPECT_EQ(store_.load("spaced"), std::nullopt);
    EXPECT_EQ(store_.load("ALPHA"), std::nullopt);  // the lookup is exact
    EXPECT_EQ(store_.load("nothing"), std::nullopt);

    // A store is seen by others at once, marked modified for the exchange;
    // loading it leaves that mark alone.
    EXPECT_EQ(seenByOthers("SELECT DATAMODIFIED FROM TB_OFFICE_DATA WHERE PKEY='alpha'"), "1");
    EXPECT_EQ(store_.load("alpha"), "[Common]\r\n");
    EXPECT_EQ(seenByOthers("SELECT DATAMODIFIED FROM TB_OFFICE_DATA WHERE PKEY='alpha'"), "1");

    // Storing over the other scenario's row makes it a transit configuration.
    store_.store("mini", "mine");
    EXPECT_EQ(store_.list().back(), "mini");
    EXPECT_EQ(seenByOthers("SELECT DATATYPE FROM TB_OFFICE_DATA WHERE PKEY='mini'"), "2");
    std::vector<std::string> others;
    store_.list(1, [&](std::string id) { others.push_back(std::move(id)); });
    EXPECT_TRUE(others.empty());
}

TEST_F(OfficeStoreTest, ABlankIdentifierIsRefusedAndNothingStored) {
    for (const std::string& id :
         {std::string(), std::string(" \t"), std::string("\x01\r\n", 3), std::string(1, '\0')}) {
        try {
            store_.store(id, "text");
            ADD_FAILURE() << "stored under a blank identifier";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), kBlankIdentifierMessage);
        }
    }
    EXPECT_EQ(seenByOthers("SELECT COUNT(*) FROM TB_OFFICE_DATA"), "0");
    EXPECT_FALSE(IsBlankIdentifier("\x01x"));
    EXPECT_TRUE(IsBlankIdentifier(" \x1f"));
}

TEST_F(OfficeStoreTest, AFailedStoreReportsTheServersErrorAndStoresNothing) {
    // A data type the schema does not know: its foreign key refuses the row.
    EXPECT_THROW(store_.store("office-1", "text", 99), FbError);
    EXPECT_EQ(seenByOthers("SELECT COUNT(*) FROM TB_OFFICE_DATA"), "0");
    store_.store("next", "still works");
    EXPECT_EQ(store_.load("next"), "still works");
}

// Two administrators: a store that checks what is stored and stores in one
// transaction holding the row; meanwhile another store fails and is told.
TEST_F(OfficeStoreTest, AConditionalStoreHoldsTheRowAgainstAnotherSession) {
    store_.store("office-1", "loaded");
    EXPECT_EQ(store_.peek("office-1"), "loaded");
    EXPECT_EQ(seenByOthers("SELECT DATAMODIFIED FROM TB_OFFICE_DATA WHERE PKEY='office-1'"), "1")
        << "peeking must leave the exchange's modified mark alone";

    DbSession other;
    other.connect(path_, test::kEmbeddedUser, test::kEmbeddedPassword);
    bool otherFailed = false;
    const bool stored =
        store_.storeIf("office-1", "mine", [&](const std::optional<std::string>& now) {
            // The row is held now: the colleague's store cannot come in between.
            try {
                OfficeStore(other).store("office-1", "theirs");
            } catch (const FbError&) {
                otherFailed = true;
            }
            return now == std::optional<std::string>("loaded");
        });
    EXPECT_TRUE(stored);
    EXPECT_TRUE(otherFailed);
    EXPECT_EQ(store_.peek("office-1"), "mine");

    // What was loaded is no longer what is stored: nothing changes.
    EXPECT_FALSE(store_.storeIf("office-1", "stale", [](const std::optional<std::string>& now) {
        return now == std::optional<std::string>("loaded");
    }));
    EXPECT_EQ(store_.peek("office-1"), "mine");
    // Nothing stored yet is a condition of its own.
    EXPECT_TRUE(store_.storeIf("new", "first", [](const auto& now) { return !now.has_value(); }));
    EXPECT_FALSE(store_.storeIf("new", "second", [](const auto& now) { return !now.has_value(); }));
    EXPECT_EQ(store_.peek("new"), "first");
    // The session goes on as before.
    store_.store("after", "x");
    EXPECT_EQ(OfficeStore(other).load("after"), "x");
}

// Another session acting at the worst moment of a conditional store: right
// after its check (inside the check's callback), or holding the row before
// it starts. Whatever the interleaving, the store either wins whole or ends
// as a conflict: never the engine's raw error, never a lost text.
TEST_F(OfficeStoreTest, AConditionalStoreMeetingAnotherSessionEndsAsAConflict) {
    const auto absent = [](const std::optional<std::string>& now) { return !now.has_value(); };
    const auto isBase = [](const std::optional<std::string>& now) {
        return now == std::optional<std::string>("base");
    };
    auto other = Database::attach(path_, test::kEmbeddedUser, test::kEmbeddedPassword);
    const auto insertByOther = [&](Transaction& tr, const std::string& id) {
        Statement st(tr, "SELECT * FROM SP_SETDATABYID(?, 2, ?)");
        st.bindText(0, id);
        st.bindBlobText(1, "theirs");
        st.execute();
        while (st.fetch()) {
        }
    };
    struct Case {
        const char* name;
        bool storedBefore;  // "base" stored under the identifier first
        bool ifAbsent;
        enum { CommitsAfterCheck, HoldsAfterCheck, HoldsBefore } other;
    };
    const Case cases[] = {
        {"absent: the other inserts and commits after the check", false, true,
         Case::CommitsAfterCheck},
        {"absent: the other's insert is uncommitted", false, true, Case::HoldsAfterCheck},
        {"stored: the other holds the row before", true, false, Case::HoldsBefore},
        {"absent: the other holds a new row before", false, true, Case::HoldsBefore},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "office-" + std::to_string(++n);
        if (c.storedBefore) store_.store(id, "base");
        std::optional<Transaction> held;
        if (c.other == Case::HoldsBefore) {
            held.emplace(other);
            if (c.storedBefore) {
                Statement st(*held, "UPDATE TB_OFFICE_DATA SET DATAMODIFIED=0 WHERE PKEY=?");
                st.bindText(0, id);
                st.execute();
            } else {
                insertByOther(*held, id);
            }
        }
        const ConditionalStore outcome =
            store_.conditionalStore(id, "mine", [&](const std::optional<std::string>& now) {
                if (c.other == Case::CommitsAfterCheck || c.other == Case::HoldsAfterCheck) {
                    held.emplace(other);
                    insertByOther(*held, id);
                    if (c.other == Case::CommitsAfterCheck) held->commit();
                }
                return c.ifAbsent ? absent(now) : isBase(now);
            });
        EXPECT_EQ(outcome, ConditionalStore::Conflict) << c.name;
        EXPECT_FALSE(session_.inTransaction()) << c.name << ": the conflict's transaction is over";
        if (held && held->active()) held->commit();
        EXPECT_EQ(store_.peek(id), c.other == Case::HoldsBefore && c.storedBefore
                                       ? std::optional<std::string>("base")
                                       : std::optional<std::string>("theirs"))
            << c.name;
    }
    // A conflict is no lasting harm: the session and the identifier go on.
    EXPECT_EQ(store_.conditionalStore("office-1", "mine", [](const auto&) { return true; }),
              ConditionalStore::Stored);
    EXPECT_EQ(store_.peek("office-1"), "mine");
    EXPECT_EQ(store_.conditionalStore("office-1", "again", absent), ConditionalStore::Refused);
}

TEST_F(OfficeStoreTest, AnIdentifierWithAControlCharacterIsNeverStored) {
    for (const std::string& id : {std::string("two\nlines"), std::string("a\rb"),
                                  std::string("tab\there"), std::string("del\x7f")}) {
        EXPECT_THROW(store_.store(id, "text"), std::invalid_argument) << id;
        EXPECT_THROW(store_.conditionalStore(id, "text", [](const auto&) { return true; }),
                     std::invalid_argument)
            << id;
        ASSERT_TRUE(IdentifierProblem(id).has_value());
        EXPECT_NE(IdentifierProblem(id)->find("управляющий символ"), std::string::npos);
    }
    EXPECT_EQ(seenByOthers("SELECT COUNT(*) FROM TB_OFFICE_DATA"), "0");
    EXPECT_FALSE(IdentifierProblem(" Офис 1").has_value());
    EXPECT_EQ(IdentifierProblem(" \t"), std::string(kBlankIdentifierMessage));
}

// Every read of the store, by the editor or the tool, over a session as
// they use it; the exchange alone takes a configuration (its own read through
// the procedure, over its own connection). Embedded and over the server.
void ReadsLeaveTheMarkAndTheExchangeTakes(const std::string& connectString, const std::string& user,
                                          const std::string& password) {
    DbSession session;
    session.connect(connectString, user, password);
    OfficeStore store(session);
    auto exchange = Database::attach(connectString, user, password);
    store.store("office-1", "[Common]\r\n");
    store.store("office-2", "second");
    ASSERT_EQ(test::ModifiedMark(exchange, "office-1"), "1");

    const struct {
        const char* name;
        std::function<void()> read;
    } reads[] = {
        {"load", [&] { EXPECT_EQ(store.load("office-1"), "[Common]\r\n"); }},
        {"peek", [&] { EXPECT_EQ(store.peek("office-1"), "[Common]\r\n"); }},
        {"list", [&] { EXPECT_EQ(store.list().size(), 2u); }},
        {"state", [&] { EXPECT_EQ(store.state("office-1"), ApplyState::Pending); }},
        {"listStates", [&] { EXPECT_EQ(store.listStates().size(), 2u); }},
        {"waitApplied",
         [&] {
             EXPECT_EQ(store.waitApplied("office-1", std::chrono::milliseconds(0),
                                         [](auto) { return true; }),
                       ApplyWait::TimedOut);
         }},
        {"conditionalStore refused",
         [&] {
             EXPECT_EQ(store.conditionalStore("office-1", "x", [](const auto&) { return false; }),
                       ConditionalStore::Refused);
         }},
    };
    for (const auto& r : reads) {
        r.read();
        EXPECT_EQ(test::ModifiedMark(exchange, "office-1"), "1") << r.name;
    }
    // The store's own session sees the exchange's take at once.
    EXPECT_EQ(test::TakeAsTheExchange(exchange, "office-1"), "1|[Common]\r\n");
    EXPECT_EQ(store.state("office-1"), ApplyState::Applied);
    EXPECT_EQ(store.listStates(),
              (std::vector<IdentifierState>{{"office-1", ApplyState::Applied},
                                            {"office-2", ApplyState::Pending}}));
    // Storing again makes it pending again, even with the same text.
    store.store("office-1", "[Common]\r\n");
    EXPECT_EQ(store.state("office-1"), ApplyState::Pending);
}

TEST_F(OfficeStoreTest, ReadsLeaveTheExchangesMarkAloneAndTheExchangeTakes) {
    session_.disconnect();
    ReadsLeaveTheMarkAndTheExchangeTakes(path_, test::kEmbeddedUser, test::kEmbeddedPassword);
}

TEST(OfficeStoreOverTheServer, ReadsLeaveTheExchangesMarkAloneAndTheExchangeTakes) {
    std::string whyNot;
    const auto server = test::FindLoopbackServer(whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    TempDir dir;
    test::PrepareEmbeddedFirebird();
    const std::string file = (dir / "shared.fdb").string();
    { auto db = test::CreateDatabaseAtRelease(file, test::kRequiredRelease); }
    ReadsLeaveTheMarkAndTheExchangeTakes(server->prefix + ":" + file, server->user,
                                         server->password);
}

// The states as the mark stands for them, whoever set it: rows written by
// other programs too (a NULL mark, a value set through the state procedure),
// and the other scenario's rows left out of the list.
TEST_F(OfficeStoreTest, StatesOfEveryIdentifierInOneListAndOfOne) {
    auto other = Database::attach(path_, test::kEmbeddedUser, test::kEmbeddedPassword);
    test::QueryRows(other,
                    "INSERT INTO TB_OFFICE_DATA (PKEY, DATATYPE, DATAMODIFIED, TEXTDATA) VALUES "
                    "('never marked', 2, NULL, 'a')");
    store_.store("taken", "b");
    test::TakeAsTheExchange(other, "taken");
    store_.store("stored", "c");
    store_.store("set to 2", "d");
    test::QueryRows(other, "SELECT * FROM SP_SETMODIFIEDSTATEBYID('set to 2', 2)");
    store_.store("mini", "e", 1);
    store_.store("\xce\xf4\xe8\xf1 \xb9", "f");

    const std::vector<IdentifierState> expected = {
        {"never marked", ApplyState::Applied},
        {"taken", ApplyState::Applied},
        {"stored", ApplyState::Pending},
        {"set to 2", ApplyState::Pending},
        {"\xce\xf4\xe8\xf1 \xb9", ApplyState::Pending},
    };
    EXPECT_EQ(store_.listStates(), expected);
    // Of one identifier: exact, of any data type, nothing when absent.
    for (const auto& row : expected) EXPECT_EQ(store_.state(row.identifier), row.state);
    EXPECT_EQ(store_.state("mini"), ApplyState::Pending);
    EXPECT_EQ(store_.state("TAKEN"), std::nullopt);
    EXPECT_EQ(store_.state("nothing"), std::nullopt);
    EXPECT_STREQ(ApplyStateName(ApplyState::Pending), "pending");
    EXPECT_STREQ(ApplyStateName(ApplyState::Applied), "applied");
}

// The wait's reads: one at once, then no two closer than the interval, the
// last when the time is up; the exchange taking the text in between ends it.
TEST_F(OfficeStoreTest, WaitingForTheExchange) {
    using namespace std::chrono_literals;
    auto exchange = Database::attach(path_, test::kEmbeddedUser, test::kEmbeddedPassword);
    store_.store("office-1", "text");
    std::vector<std::chrono::milliseconds> pauses;
    const auto sleep = [&](std::chrono::milliseconds ms) {
        pauses.push_back(ms);
        std::this_thread::sleep_for(ms);
        return true;
    };

    // Never taken: pending at the end, each pause at most one interval, and
    // no more reads than the interval allows.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(store_.waitApplied("office-1", 1200ms, sleep), ApplyWait::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1200ms);
    EXPECT_GE(pauses.size(), 2u);
    EXPECT_LE(pauses.size(), 1200ms / kApplyPollInterval + 1);
    for (auto p : pauses) EXPECT_LE(p, kApplyPollInterval);

    // Taken during the wait, after the second read.
    pauses.clear();
    EXPECT_EQ(store_.waitApplied("office-1", 5s,
                                 [&](std::chrono::milliseconds ms) {
                                     if (pauses.size() == 1)
                                         test::TakeAsTheExchange(exchange, "office-1");
                                     return sleep(ms);
                                 }),
              ApplyWait::Applied);
    EXPECT_EQ(pauses.size(), 2u);

    // Taken already: no pause at all, and no time given is no matter.
    pauses.clear();
    EXPECT_EQ(store_.waitApplied("office-1", 5s, sleep), ApplyWait::Applied);
    EXPECT_EQ(store_.waitApplied("office-1", 0ms, sleep), ApplyWait::Applied);
    EXPECT_TRUE(pauses.empty());

    // Nothing stored; a pause cut short.
    EXPECT_EQ(store_.waitApplied("none", 5s, sleep), ApplyWait::Absent);
    store_.store("office-1", "again");
    EXPECT_EQ(store_.waitApplied("office-1", 5s, [](auto) { return false; }), ApplyWait::Stopped);
    EXPECT_EQ(test::ModifiedMark(exchange, "office-1"), "1");
}

// The last read of a wait is made when the time is up, and sees what the
// exchange took just before it: the take here comes after the limit has
// passed, in the last pause.
TEST_F(OfficeStoreTest, TheLastReadOfAWaitSeesATakeJustBeforeIt) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    auto exchange = Database::attach(path_, test::kEmbeddedUser, test::kEmbeddedPassword);
    store_.store("office-1", "text");
    const auto limit = 1000ms;
    // Not later than the wait's own end, which it takes a moment after.
    const Clock::time_point end = Clock::now() + limit;
    bool took = false;
    const ApplyWait result =
        store_.waitApplied("office-1", limit, [&](std::chrono::milliseconds wait) {
            const Clock::time_point wake = Clock::now() + wait;
            if (took || wake < end) {
                std::this_thread::sleep_until(wake);
                return true;
            }
            // The pause before the read made when the time is up.
            std::this_thread::sleep_until(std::max(wake, end + 20ms));
            test::TakeAsTheExchange(exchange, "office-1");
            took = true;
            return true;
        });
    EXPECT_TRUE(took) << "the wait ended before its time was up";
    EXPECT_EQ(result, ApplyWait::Applied);
}

// Identifiers as the engine compares them: it leaves trailing blanks out, so
// one ending in blanks is never stored (it would meet the one without), one
// longer than the column is refused before the engine is asked, and reads
// take what the engine matches: a row stored with trailing blanks by another
// program is found, with them or without.
TEST_F(OfficeStoreTest, IdentifiersTheEngineCannotTellApartAreRefusedAndReadAsItMatches) {
    const std::string fifty(kMaxIdentifierLength, 'x');
    const struct {
        const char* name;
        std::string id;
        const char* storeProblem;  // nullptr: stored
        const char* readProblem;   // nullptr: read
    } cases[] = {
        {"trailing blank", "trail ", "оканчивается пробелом", nullptr},
        {"trailing blanks", "trail   ", "оканчивается пробелом", nullptr},
        {"leading blank", " lead", nullptr, nullptr},
        {"inner blank", "Офис 1", nullptr, nullptr},
        {"trailing no-break space", "nbsp\xa0", nullptr, nullptr},
        {"fifty", fifty, nullptr, nullptr},
        {"fifty and a blank", fifty + " ", "оканчивается пробелом", nullptr},
        {"fifty-one", fifty + "x", "длиннее 50 символов (51)", "длиннее 50 символов (51)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto storeProblem = IdentifierProblem(c.id);
        const auto readProblem = ReadIdentifierProblem(c.id);
        if (c.storeProblem == nullptr) {
            EXPECT_FALSE(storeProblem.has_value()) << *storeProblem;
            store_.store(c.id, c.name);
            EXPECT_EQ(store_.load(c.id), c.name);
        } else {
            ASSERT_TRUE(storeProblem.has_value());
            EXPECT_NE(storeProblem->find(c.storeProblem), std::string::npos) << *storeProblem;
            EXPECT_THROW(store_.store(c.id, "x"), std::invalid_argument);
            EXPECT_THROW(store_.conditionalStore(c.id, "x", [](const auto&) { return true; }),
                         std::invalid_argument);
        }
        if (c.readProblem == nullptr) {
            EXPECT_FALSE(readProblem.has_value()) << *readProblem;
        } else {
            ASSERT_TRUE(readProblem.has_value());
            EXPECT_NE(readProblem->find(c.readProblem), std::string::npos) << *readProblem;
            EXPECT_THROW(store_.load(c.id), std::invalid_argument);
            EXPECT_THROW(store_.peek(c.id), std::invalid_argument);
            EXPECT_THROW(store_.state(c.id), std::invalid_argument);
            EXPECT_THROW(store_.waitApplied(c.id, std::chrono::milliseconds(0), {}),
                         std::invalid_argument);
        }
    }
    // Nothing of the refused ones reached the table: "trail" was never stored.
    EXPECT_EQ(store_.load("trail"), std::nullopt);
    EXPECT_EQ(seenByOthers("SELECT COUNT(*) FROM TB_OFFICE_DATA"), "4");
    // Leading blanks count: " lead" and "lead" are two identifiers.
    EXPECT_EQ(store_.load("lead"), std::nullopt);

    // Stored with a trailing blank by another program: read as the engine matches.
    seenByOthers(
        "INSERT INTO TB_OFFICE_DATA (PKEY, DATATYPE, DATAMODIFIED, TEXTDATA) VALUES "
        "('old ', 2, 1, 'OLD')");
    for (const std::string id : {"old", "old ", "old   "}) {
        SCOPED_TRACE("\"" + id + "\"");
        EXPECT_EQ(store_.load(id), "OLD");
        EXPECT_EQ(store_.peek(id), "OLD");
        EXPECT_EQ(store_.state(id), ApplyState::Pending);
    }
    // Fifty characters and blanks beyond the column: the engine matches them too.
    EXPECT_EQ(store_.load(fifty + "   "), "fifty");
}

// A wait is bounded by its own time when the server stops answering (the
// proxy forwards nothing more): it ends soon after the limit, saying that the
// state is not known, not that the text was or was not taken.
TEST(OfficeStoreOverTheServer, AWaitEndsAtItsLimitWhenTheServerStopsAnswering) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    std::string whyNot;
    const auto server = test::FindLoopbackServer(whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    TempDir dir;
    test::PrepareEmbeddedFirebird();
    const std::string file = (dir / "frozen.fdb").string();
    { auto db = test::CreateDatabaseAtRelease(file, test::kRequiredRelease); }
    const auto slash = server->prefix.find('/');
    test::TcpProxy proxy(server->prefix.substr(0, slash),
                         std::stoi(server->prefix.substr(slash + 1)));
    DbSession session;
    // A call time-out far longer than the wait: the wait's own time bounds it.
    session.setCallTimeout(60s);
    session.connect("127.0.0.1/" + std::to_string(proxy.port()) + ":" + file, server->user,
                    server->password);
    OfficeStore store(session);
    store.store("office-1", "text");
    const auto sleep = [](std::chrono::milliseconds ms) {
        std::this_thread::sleep_for(ms);
        return true;
    };
    // Frozen from the start of the wait, and frozen half way.
    for (const auto freezeAfter : {0ms, 700ms}) {
        SCOPED_TRACE(freezeAfter.count());
        if (!session.connected())
            session.connect("127.0.0.1/" + std::to_string(proxy.port()) + ":" + file, server->user,
                            server->password);
        std::thread freezer([&] {
            std::this_thread::sleep_for(freezeAfter);
            proxy.freeze();
        });
        if (freezeAfter == 0ms) freezer.join();
        const auto start = Clock::now();
        EXPECT_EQ(store.waitApplied("office-1", 1500ms, sleep), ApplyWait::NoAnswer);
        const auto took = Clock::now() - start;
        if (freezer.joinable()) freezer.join();
        EXPECT_GE(took, 1500ms);
        EXPECT_LT(took, 2500ms);
        EXPECT_FALSE(session.connected());
        proxy.thaw();
    }
    // The row is as it was stored: still waiting for the exchange.
    auto direct = Database::attach(server->prefix + ":" + file, server->user, server->password);
    EXPECT_EQ(test::ModifiedMark(direct, "office-1"), "1");
}

TEST(OfficeStoreOverTheServer, TheLockedRowStopsASecondConnectionsStore) {
    std::string whyNot;
    const auto server = test::FindLoopbackServer(whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    TempDir dir;
    test::PrepareEmbeddedFirebird();
    const std::string file = (dir / "shared.fdb").string();
    { auto db = test::CreateDatabaseAtRelease(file, test::kRequiredRelease); }
    const std::string remote = server->prefix + ":" + file;
    DbSession first;
    DbSession second;
    first.connect(remote, server->user, server->password);
    second.connect(remote, server->user, server->password);
    OfficeStore(first).store("office-1", "loaded");
    std::string told;
    EXPECT_TRUE(OfficeStore(first).storeIf("office-1", "A's change", [&](const auto& now) {
        try {
            OfficeStore(second).store("office-1", "B's change");
        } catch (const FbError& e) {
            told = e.what();
        }
        return now == std::optional<std::string>("loaded");
    }));
    EXPECT_FALSE(told.empty()) << "the second store went through a held row";
    EXPECT_EQ(OfficeStore(second).peek("office-1"), "A's change");
}

}  // namespace
}  // namespace ats::db
