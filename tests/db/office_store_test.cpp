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

}  // namespace
}  // namespace ats::db
