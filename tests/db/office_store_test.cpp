#include "db/office_store.h"

#include <gtest/gtest.h>

#include "db/session.h"
#include "fb_test_support.h"
#include "support/temp_dir.h"

namespace ats::db {
namespace {

using test::TempDir;

class OfficeStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::PrepareEmbeddedFirebird();
        path_ = (dir_ / "office.fdb").string();
        { auto db = test::CreateDatabaseAtRelease(path_, 3); }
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
    store_.store(" spaced ", "x");  // blanks around a real name are kept
    store_.store("mini", "other scenario", 1);

    EXPECT_EQ(store_.list(), (std::vector<std::string>{"alpha", tricky, " spaced "}));
    EXPECT_EQ(store_.load(tricky), everyByte);
    EXPECT_EQ(store_.load(" spaced "), "x");
    EXPECT_EQ(store_.load("spaced"), std::nullopt);
    EXPECT_EQ(store_.load("ALPHA"), std::nullopt);  // the lookup is exact
    EXPECT_EQ(store_.load("nothing"), std::nullopt);

    // A store is seen by others at once, marked modified for the exchange;
    // a load marks the row as read.
    EXPECT_EQ(seenByOthers("SELECT DATAMODIFIED FROM TB_OFFICE_DATA WHERE PKEY='alpha'"), "1");
    EXPECT_EQ(store_.load("alpha"), "[Common]\r\n");
    EXPECT_EQ(seenByOthers("SELECT DATAMODIFIED FROM TB_OFFICE_DATA WHERE PKEY='alpha'"), "0");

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
    // The identifier column holds at most 50 characters.
    EXPECT_THROW(store_.store(std::string(51, 'x'), "text"), FbError);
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

TEST(OfficeStoreOverTheServer, TheLockedRowStopsASecondConnectionsStore) {
    std::string whyNot;
    const auto server = test::FindLoopbackServer(whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    TempDir dir;
    test::PrepareEmbeddedFirebird();
    const std::string file = (dir / "shared.fdb").string();
    { auto db = test::CreateDatabaseAtRelease(file, 3); }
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
