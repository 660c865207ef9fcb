#include "db/office_history.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "db/office_store.h"
#include "db/session.h"
#include "db/sha256.h"
#include "fb_test_support.h"
#include "support/required_release.h"
#include "support/temp_dir.h"

namespace ats::db {
namespace {

using test::Arg;
using test::TempDir;

class OfficeHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::PrepareEmbeddedFirebird();
        path_ = (dir_ / "office.fdb").string();
        { auto db = test::CreateDatabaseAtRelease(path_, test::kRequiredRelease); }
        session_.connect(path_, test::kEmbeddedUser, test::kEmbeddedPassword);
    }

    // What another program of the exchange does or sees over its own connection.
    std::string others(const std::string& sql, const std::vector<Arg>& args = {}) {
        auto db = Database::attach(path_, test::kEmbeddedUser, test::kEmbeddedPassword);
        return test::QueryRows(db, sql, args);
    }
    void storeByOthers(const std::string& id, const std::string& text) {
        others("SELECT * FROM SP_SETDATABYID(?, 2, ?)", {Arg::str(id), Arg::blob(text)});
    }
    void take(const std::string& id) {
        auto db = Database::attach(path_, test::kEmbeddedUser, test::kEmbeddedPassword);
        test::TakeAsTheExchange(db, id);
    }
    std::vector<int> numbers(const std::string& id) {
        std::vector<int> result;
        for (const OfficeVersion& v : history_.versions(id)) result.push_back(v.number);
        return result;
    }
    // Changes a stored text behind the history's back: the trigger that
    // records versions is switched off meanwhile, as a damaged page would
    // hand back other bytes without anybody storing them.
    void alterBehindTheHistory(const std::string& id, const std::string& text) {
        others("ALTER TRIGGER TB_OFFICE_DATA_HISTORY INACTIVE");
        others("UPDATE TB_OFFICE_DATA SET TEXTDATA = ? WHERE PKEY = ?",
               {Arg::blob(text), Arg::str(id)});
        others("ALTER TRIGGER TB_OFFICE_DATA_HISTORY ACTIVE");
    }

    TempDir dir_;
    std::string path_;
    DbSession session_;
    OfficeStore store_{session_};
    OfficeHistory history_{session_};
};

// Shapes told by hand: std::regex draws false warnings from the compiler
// under the sanitizers.
bool IsIsoTime(const std::string& text) {
    const std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

bool IsWholeNumber(const std::string& text) {
    const std::size_t from = !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > from && text.find_first_not_of("0123456789", from) == std::string::npos;
}

TEST_F(OfficeHistoryTest, ListsEveryChangeNewestFirstWithWhoWhenAndWhetherTaken) {
    std::string everyByte;
    for (int b = 1; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
    store_.store("o1", "[Common]\r\n");  // 1: this program
    storeByOthers("o1", everyByte);      // 2: another program
    storeByOthers("o1", everyByte);      // the same text: no version
    take("o1");                          // the exchange takes 2
    others("UPDATE TB_OFFICE_DATA SET TEXTDATA = 'x' WHERE PKEY = 'o1'");  // 3: plain SQL
    others("DELETE FROM TB_OFFICE_DATA WHERE PKEY = 'o1'");                // 4: deleted
    store_.store("other", "y");

    const std::vector<OfficeVersion> versions = history_.versions("o1");
    ASSERT_EQ(versions.size(), 4u);
    const struct {
        int number;
        bool deleted;
        std::int64_t size;
        bool taken;
    } expected[] = {
        {4, true, 0, false}, {3, false, 1, false}, {2, false, 255, true}, {1, false, 10, false}};
    for (std::size_t k = 0; k < versions.size(); ++k) {
        const OfficeVersion& v = versions[k];
        SCOPED_TRACE(v.number);
        EXPECT_EQ(v.number, expected[k].number);
        EXPECT_EQ(v.deleted, expected[k].deleted);
        EXPECT_EQ(v.size, expected[k].size);
        EXPECT_EQ(v.appliedAt.has_value(), expected[k].taken);
        if (v.appliedAt) {
            EXPECT_TRUE(IsIsoTime(*v.appliedAt)) << *v.appliedAt;
        }
        EXPECT_TRUE(IsIsoTime(v.storedAt)) << v.storedAt;
        EXPECT_EQ(v.dbUser, test::kEmbeddedUser);
        // An embedded connection tells the engine no client.
        EXPECT_EQ(v.clientAddress, std::nullopt);
        EXPECT_EQ(v.checksum.has_value(), !v.deleted);
        if (v.checksum) {
            EXPECT_TRUE(IsWholeNumber(*v.checksum)) << *v.checksum;
        }
    }
    EXPECT_GE(versions[0].storedAt, versions[3].storedAt);
    EXPECT_EQ(numbers("other"), std::vector<int>{1});
    EXPECT_TRUE(history_.versions("never").empty());
    EXPECT_EQ(history_.latest("o1"), 4);
    EXPECT_EQ(history_.latest("never"), std::nullopt);
    // Identifiers as the engine compares them: trailing blanks do not count.
    EXPECT_EQ(numbers("o1  "), (std::vector<int>{4, 3, 2, 1}));

    // Each version's text, bytes unchanged; a deletion holds none.
    const struct {
        int number;
        VersionText::Kind kind;
        std::string text;
    } texts[] = {{1, VersionText::Kind::Text, "[Common]\r\n"},
                 {2, VersionText::Kind::Text, everyByte},
                 {3, VersionText::Kind::Text, "x"},
                 {4, VersionText::Kind::Deleted, ""},
                 {5, VersionText::Kind::Missing, ""}};
    for (const auto& t : texts) {
        const VersionText got = history_.text("o1", t.number);
        EXPECT_EQ(got.kind, t.kind) << t.number;
        EXPECT_EQ(got.text, t.text) << t.number;
    }
}

TEST_F(OfficeHistoryTest, TheVersionRunningAtATimeIsTheLastTakenByThen) {
    store_.store("o1", "one");
    store_.store("o1", "two");
    store_.store("o1", "three");
    store_.store("o1", "four");
    // The takes at times of the test's choosing: 1 and 3 were taken, 2 and 4
    // never (each was replaced before the exchange read it).
    others(
        "UPDATE TB_OFFICE_VERSIONS SET APPLIED_AT = '2026-12-31 14:05:00.5000' "
        "WHERE PKEY = 'o1' AND VERSIONNO = 1");
    others(
        "UPDATE TB_OFFICE_VERSIONS SET APPLIED_AT = '2026-12-31 16:00:00.0000' "
        "WHERE PKEY = 'o1' AND VERSIONNO = 3");
    const struct {
        const char* at;
        std::optional<int> running;
    } cases[] = {
        {"2026-12-31T14:04:59", std::nullopt},
        {"2026-12-31T14:05:00.4999", std::nullopt},
        {"2026-12-31T14:05:00.5", 1},  // the moment of the take
        {"2026-12-31T14:05:00", 1},    // its second, as the history shows it
        {"2026-12-31T14:05", 1},       // 14:05:00, its whole second
        {"2026-12-31 15:59:59", 1},    // 2 was stored but never taken
        {"2026-12-31T16:00:00", 3},
        {"2026-12-31", std::nullopt},
        {"2027-01-01", 3},  // 4 is still waiting
    };
    for (const auto& c : cases) {
        const std::optional<EngineTime> time = ParseEngineTime(c.at);
        ASSERT_TRUE(time) << c.at;
        EXPECT_EQ(history_.takenBy("o1", *time), c.running) << c.at;
    }
    // A take by the exchange itself lands on the newest version.
    take("o1");
    EXPECT_EQ(history_.takenBy("o1", *ParseEngineTime("2999-01-01")), 4);
    EXPECT_EQ(history_.takenBy("nothing", *ParseEngineTime("2999-01-01")), std::nullopt);
}

TEST_F(OfficeHistoryTest, TimesAreReadAsTheEngineKeepsThem) {
    const struct {
        const char* text;
        const char* from;  // nothing: refused
        const char* until;
    } cases[] = {
        {"2026-12-31T14:05:00", "2026-12-31 14:05:00.0000", "2026-12-31 14:05:01.0000"},
        {"2026-12-31 23:59:59", "2026-12-31 23:59:59.0000", "2027-01-01 00:00:00.0000"},
        {"2026-12-31T14:05", "2026-12-31 14:05:00.0000", "2026-12-31 14:05:01.0000"},
        {"2026-12-31T14:05:00.25", "2026-12-31 14:05:00.2500", "2026-12-31 14:05:00.2501"},
        {"2028-02-29", "2028-02-29 00:00:00.0000", "2028-02-29 00:00:00.0001"},
        {"2027-02-29", nullptr, nullptr},
        {"2026-12-31T24:00:00", nullptr, nullptr},
        {"2026-12-31T14:05:00Z", nullptr, nullptr},
        {"2026-12-31T14:05:00+03:00", nullptr, nullptr},
        {"2026-12-31T14:05:00.12345", nullptr, nullptr},
        {"2026-12-31T", nullptr, nullptr},
        {"31.12.2026", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<EngineTime> t = ParseEngineTime(c.text);
        if (c.from == nullptr) {
            EXPECT_FALSE(t) << c.text;
            continue;
        }
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->from, c.from) << c.text;
        EXPECT_EQ(t->until, c.until) << c.text;
    }
}

TEST_F(OfficeHistoryTest, ARestoreStoresTheOldTextAsANewVersionWithItsNote) {
    store_.store("o1", "first");
    store_.store("o1", "second");
    take("o1");
    const StoreNote note{"назад к первой", "operator", "ws-12"};
    EXPECT_EQ(history_.restore("o1", 1, 2, note), RestoreOutcome::Stored);
    EXPECT_EQ(store_.load("o1"), "first");
    EXPECT_EQ(numbers("o1"), (std::vector<int>{3, 2, 1}));
    const OfficeVersion v = history_.versions("o1").front();
    EXPECT_EQ(v.message, "назад к первой");
    EXPECT_EQ(v.osUser, "operator");
    EXPECT_EQ(v.computer, "ws-12");
    EXPECT_EQ(v.strongHash, Sha256Hex("first"));
    EXPECT_TRUE(v.storedAtUtc.has_value());
    EXPECT_EQ(v.appliedAt, std::nullopt);
    // Stored for the exchange to take, as a transit configuration.
    EXPECT_EQ(others("SELECT DATATYPE, DATAMODIFIED FROM TB_OFFICE_DATA WHERE PKEY = 'o1'"), "2|1");

    // What the restore told the engine does not stay on the session: the next
    // change over it, by plain SQL, is nobody's comment.
    session_.query("UPDATE TB_OFFICE_DATA SET TEXTDATA = 'third' WHERE PKEY = 'o1'");
    const OfficeVersion next = history_.versions("o1").front();
    EXPECT_EQ(next.number, 4);
    EXPECT_EQ(next.message, std::nullopt);
    EXPECT_EQ(next.osUser, std::nullopt);
    EXPECT_EQ(next.strongHash, std::nullopt);

    // The text stored now already is version 4's: nothing is stored, and the
    // mark for the exchange stays as it was.
    take("o1");
    EXPECT_EQ(history_.restore("o1", 4, 4, {}), RestoreOutcome::Unchanged);
    EXPECT_EQ(history_.latest("o1"), 4);
    EXPECT_EQ(others("SELECT DATAMODIFIED FROM TB_OFFICE_DATA WHERE PKEY = 'o1'"), "0");
}

TEST_F(OfficeHistoryTest, ARestoreAfterAnotherStoreStoresNothing) {
    store_.store("o1", "first");
    store_.store("o1", "second");
    const std::optional<int> read = history_.latest("o1");
    storeByOthers("o1", "a colleague's");  // after the restore read the newest
    EXPECT_EQ(history_.restore("o1", 1, read, {"mine", {}, {}}), RestoreOutcome::Refused);
    EXPECT_EQ(store_.load("o1"), "a colleague's");
    EXPECT_EQ(history_.latest("o1"), 3);

    // A store still under way in another session holds the row.
    {
        auto db = Database::attach(path_, test::kEmbeddedUser, test::kEmbeddedPassword);
        Transaction held(db);
        ExecuteStatement(held, "UPDATE TB_OFFICE_DATA SET TEXTDATA = 'held' WHERE PKEY = 'o1'");
        EXPECT_EQ(history_.restore("o1", 1, 3, {}), RestoreOutcome::Conflict);
        held.rollback();
    }
    EXPECT_EQ(store_.load("o1"), "a colleague's");
    EXPECT_EQ(history_.latest("o1"), 3);
    // The session is fit for the next command.
    EXPECT_EQ(history_.restore("o1", 1, 3, {}), RestoreOutcome::Stored);
    EXPECT_EQ(store_.load("o1"), "first");
}

TEST_F(OfficeHistoryTest, ADeletedOfficeIsRestoredAndNothingIsMadeOfNoText) {
    store_.store("o1", "first");
    others("DELETE FROM TB_OFFICE_DATA WHERE PKEY = 'o1'");
    EXPECT_THROW(history_.restore("o1", 2, 2, {}), std::invalid_argument);  // the deletion
    EXPECT_THROW(history_.restore("o1", 7, 2, {}), std::invalid_argument);  // none such
    EXPECT_THROW(history_.restore("o1 ", 1, 2, {}), std::invalid_argument);
    EXPECT_EQ(store_.load("o1"), std::nullopt);

    EXPECT_EQ(history_.restore("o1", 1, 2, {}), RestoreOutcome::Stored);
    EXPECT_EQ(store_.load("o1"), "first");
    EXPECT_EQ(store_.list(), std::vector<std::string>{"o1"});
    EXPECT_EQ(numbers("o1"), (std::vector<int>{3, 2, 1}));
}

// Versions 1..6 of "o1": 2 taken by the exchange, 4 named by an apply that
// waits for confirmation, 6 the newest (pending). Stored a day apart.
class PruneTest : public OfficeHistoryTest {
protected:
    void SetUp() override {
        OfficeHistoryTest::SetUp();
        for (int k = 1; k <= 6; ++k) {
            store_.store("o1", "text " + std::to_string(k));
            others(
                "UPDATE TB_OFFICE_VERSIONS SET STORED_AT = ? WHERE PKEY = 'o1' AND VERSIONNO = ?",
                {Arg::str("2026-12-0" + std::to_string(k) + " 12:00:00"), Arg::num(k)});
            if (k == 2) take("o1");
        }
        others(
            "INSERT INTO TB_APPLIES (APPLY_ID, CREATED_AT, DEADLINE, STATE) "
            "VALUES (1, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, 'waiting')");
        others(
            "INSERT INTO TB_APPLY_OFFICES (APPLY_ID, PKEY, VERSION_BEFORE, VERSION_AFTER) "
            "VALUES (1, 'o1', 4, 6)");
        store_.store("o2", "only");
    }
};

TEST_F(PruneTest, RemovesOldVersionsButNeverTheNewestTheTakenOrAWaitingApplysOwn) {
    const struct {
        const char* name;
        std::optional<int> keep;
        const char* before;
        std::vector<int> left;
    } cases[] = {
        {"keep many", 10, nullptr, {6, 5, 4, 3, 2, 1}},
        {"keep two", 2, nullptr, {6, 5, 4, 2}},
        {"keep one", 1, nullptr, {6, 4, 2}},
        {"before the first", std::nullopt, "2026-12-01", {6, 5, 4, 3, 2, 1}},
        {"before the fourth", std::nullopt, "2026-12-04T12:00:00", {6, 5, 4, 2}},
        {"before all", std::nullopt, "2999-01-01", {6, 4, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PruneRule rule;
        rule.keep = c.keep;
        if (c.before) rule.before = ParseEngineTime(c.before);
        // A prune commits: each case runs on a copy of the file.
        const std::filesystem::path copy = dir_ / (std::string(c.name) + ".fdb");
        session_.disconnect();
        std::filesystem::copy_file(path_, copy);
        DbSession other;
        other.connect(copy.string(), test::kEmbeddedUser, test::kEmbeddedPassword);
        OfficeHistory history(other);
        const std::vector<PrunedOffice> pruned = history.prune("o1", rule);
        std::vector<int> left;
        for (const OfficeVersion& v : history.versions("o1")) left.push_back(v.number);
        EXPECT_EQ(left, c.left);
        const int removed = 6 - static_cast<int>(c.left.size());
        if (removed == 0) {
            EXPECT_TRUE(pruned.empty());
        } else {
            ASSERT_EQ(pruned.size(), 1u);
            EXPECT_EQ(pruned[0].identifier, "o1");
            EXPECT_EQ(pruned[0].removed, removed);
            EXPECT_EQ(pruned[0].kept, static_cast<int>(c.left.size()));
        }
        // The stored text and the other office are untouched.
        EXPECT_EQ(OfficeStore(other).load("o1"), "text 6");
        EXPECT_EQ(history.latest("o2"), 1);
        other.disconnect();
        session_.connect(path_, test::kEmbeddedUser, test::kEmbeddedPassword);
    }
}

TEST_F(PruneTest, WithoutAnIdentifierEveryOfficeIsPruned) {
    store_.store("o2", "changed");
    store_.store("o3", "alone");
    const std::vector<PrunedOffice> pruned = history_.prune(std::nullopt, PruneRule{1, {}});
    ASSERT_EQ(pruned.size(), 2u);
    EXPECT_EQ(pruned[0].identifier, "o1");
    EXPECT_EQ(pruned[0].removed, 3);
    EXPECT_EQ(pruned[1].identifier, "o2");
    EXPECT_EQ(pruned[1].removed, 1);
    EXPECT_EQ(numbers("o1"), (std::vector<int>{6, 4, 2}));
    EXPECT_EQ(numbers("o2"), std::vector<int>{2});
    EXPECT_EQ(numbers("o3"), std::vector<int>{1});
    // Once the apply is no longer waiting, its versions may go too.
    others("UPDATE TB_APPLIES SET STATE = 'confirmed' WHERE APPLY_ID = 1");
    EXPECT_EQ(history_.prune("o1", PruneRule{1, {}}).front().removed, 1);
    EXPECT_EQ(numbers("o1"), (std::vector<int>{6, 2}));
}

TEST_F(OfficeHistoryTest, ADamagedTextIsRefusedWhereverItIsRead) {
    store_.store("o1", "[Common]\r\nName=first\r\n");
    store_.store("o1", "[Common]\r\nName=second\r\n");
    EXPECT_EQ(store_.load("o1"), "[Common]\r\nName=second\r\n");

    // An old version's text altered in its row.
    others("UPDATE TB_OFFICE_VERSIONS SET TEXTDATA = ? WHERE PKEY = 'o1' AND VERSIONNO = 1",
           {Arg::blob("[Common]\r\nName=firsT\r\n")});
    try {
        history_.text("o1", 1);
        ADD_FAILURE() << "a damaged version was handed out";
    } catch (const DamagedText& e) {
        EXPECT_STREQ(e.what(), DamagedTextMessage("o1", 1).c_str());
        EXPECT_NE(std::string(e.what()).find("БД повреждена"), std::string::npos);
    }
    EXPECT_EQ(history_.text("o1", 2).text, "[Common]\r\nName=second\r\n");

    // The stored text altered where no trigger sees it: the load of the
    // window and the tool refuse it.
    alterBehindTheHistory("o1", "[Common]\r\nName=secont\r\n");
    EXPECT_THROW(store_.load("o1"), DamagedText);

    // This program's strong hash is held against the text too, where the
    // engine's checksum alone would let it pass.
    store_.store("o2", "[Common]\r\n");
    const std::string engineSum =
        others("SELECT CHECKSUM FROM TB_OFFICE_VERSIONS WHERE PKEY = 'o2' AND VERSIONNO = 1");
    others("UPDATE TB_OFFICE_VERSIONS SET STRONGHASH = ? WHERE PKEY = 'o2'",
           {Arg::str(Sha256Hex("something else"))});
    EXPECT_THROW(store_.load("o2"), DamagedText);
    others("UPDATE TB_OFFICE_VERSIONS SET STRONGHASH = NULL WHERE PKEY = 'o2'");
    EXPECT_EQ(store_.load("o2"), "[Common]\r\n");
    EXPECT_EQ(others("SELECT CHECKSUM FROM TB_OFFICE_VERSIONS WHERE PKEY = 'o2'"), engineSum);
}

TEST_F(OfficeHistoryTest, BytesFlippedInTheFileAreRefused) {
    // A text the file holds once in the row and once in its version, long
    // enough to be found there and to stand for what a damaged page hands back.
    const std::string marker = "Name=DamageMarker-7Q3x9Zk2";
    const std::string text = "[Incoming_1]\r\n" + marker + "\r\n";
    store_.store("o1", text);
    session_.disconnect();
    std::string bytes;
    {
        std::ifstream in(path_, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    int flipped = 0;
    for (std::size_t at = bytes.find(marker); at != std::string::npos;
         at = bytes.find(marker, at + 1)) {
        bytes[at + marker.size() - 1] ^= 0x01;
        ++flipped;
    }
    ASSERT_GE(flipped, 1) << "the text is not in the file as it was stored";
    {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    session_.connect(path_, test::kEmbeddedUser, test::kEmbeddedPassword);
    EXPECT_THROW(store_.load("o1"), DamagedText);
    EXPECT_THROW(history_.text("o1", 1), DamagedText);
}

TEST(OfficeHistoryBeforeVersions, ARelease3DatabaseIsReadUnchecked) {
    test::PrepareEmbeddedFirebird();
    TempDir dir;
    const std::string path = (dir / "old.fdb").string();
    {
        auto db = test::CreateDatabaseAtRelease(path, 3);
        test::QueryRows(db, "SELECT * FROM SP_SETDATABYID('o1', 2, ?)", {Arg::blob("old")});
    }
    DbSession session;
    session.connect(path, test::kEmbeddedUser, test::kEmbeddedPassword);
    EXPECT_FALSE(KeepsHistory(session));
    EXPECT_EQ(OfficeStore(session).load("o1"), "old");
}

}  // namespace
}  // namespace ats::db
