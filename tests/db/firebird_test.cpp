/*
 * Exercises the database layer against a real embedded Firebird engine: creating and attaching,
 * binding and reading values, transactions and errors. The fixture gives each test a new database
 * in its own temporary folder, so tables named T never meet. Helper calls commit their own
 * transaction, so tables and rows made through them are visible to the transactions a test opens
 * afterwards. Where commit or rollback is the subject, the test holds its transactions itself and
 * looks at the result from a different transaction or connection.
 */
#include "db/firebird.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fb_test_support.h"
#include "support/temp_dir.h"

namespace ats::db {
namespace {

using test::CreateEmbeddedDatabase;
using test::kEmbeddedPassword;
using test::kEmbeddedUser;
using test::QueryText;

class FirebirdLayer : public ::testing::Test {
protected:
    void SetUp() override { database_ = CreateEmbeddedDatabase(dir_ / "layer.fdb"); }

    void exec(const std::string& sql) {
        Transaction transaction(database_);
        ExecuteStatement(transaction, sql);
        transaction.commit();
    }

    std::string count(const std::string& table) {
        return QueryText(database_, "SELECT COUNT(*) FROM " + table).value();
    }

    // Members are destroyed in reverse order, so the database goes before the folder that holds
    // its file.
    test::TempDir dir_;
    Database database_;
};

TEST_F(FirebirdLayer, CreatedDatabaseIsDialectOneWin1251WithSessionCharacterSet) {
    EXPECT_EQ(QueryText(database_, "SELECT MON$SQL_DIALECT FROM MON$DATABASE"), "1");
    EXPECT_EQ(QueryText(database_, "SELECT MON$PAGE_SIZE FROM MON$DATABASE"), "4096");
    EXPECT_EQ(test::TrimBlanksForTest(
                  QueryText(database_, "SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE").value()),
              "WIN1251");
    // lc_ctype WIN1251 of the attachment (character set 52).
    EXPECT_EQ(QueryText(database_,
                        "SELECT MON$CHARACTER_SET_ID FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID "
                        "= CURRENT_CONNECTION"),
              "52");
    // Dialect 1: DATE holds date and time.
    exec("CREATE TABLE T (D DATE)");
    exec("INSERT INTO T VALUES ('2024-03-05 17:45:30')");
    EXPECT_EQ(QueryText(database_, "SELECT D FROM T"), "2024-03-05 17:45:30");
}

TEST_F(FirebirdLayer, CreateTakesNamesWithSingleQuotes) {
    const std::filesystem::path quoted = dir_ / "it's a 'test'.fdb";
    test::PrepareEmbeddedFirebird();
    Database created = Database::create(quoted.string(), "SYS'DBA", "pass'word");
    EXPECT_TRUE(created.attached());
    created.detach();
    EXPECT_FALSE(created.attached());
    EXPECT_TRUE(std::filesystem::exists(quoted));
    Database again = Database::attach(quoted.string(), kEmbeddedUser, kEmbeddedPassword);
    // The owner recorded at creation shows that the quoted user name arrived whole, although this
    // connection uses a different user.
    EXPECT_EQ(
        test::TrimBlanksForTest(
            QueryText(
                again,
                "SELECT RDB$OWNER_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'RDB$DATABASE'")
                .value()),
        "SYS'DBA");
}

// Texts are written and read in segments of at most 65535 bytes: lengths
// at and around that size and its multiples come back whole and in order.
TEST_F(FirebirdLayer, BlobTextsAroundTheSegmentSizeComeBackWhole) {
    exec("CREATE TABLE T (I INTEGER, B BLOB SUB_TYPE 1)");
    // With 65535 bytes to a segment, 65536 leaves one byte for a second segment, 131070 fills
    // exactly two, and 300001 takes four full ones plus 37861 bytes.
    const std::size_t lengths[] = {0, 1, 65534, 65535, 65536, 131069, 131070, 131071, 300001};
    const auto textOf = [](std::size_t length) {
        // No two segments alike, so a lost, doubled or swapped one shows.
        std::string text(length, ' ');
        // The i / 65535 term shifts the letters by one more in each segment: segment 0 starts with
        // 'a', segment 1 with 'c' ((65535 * 7 + 1) % 26 = 2) and segment 2 with 'e'.
        for (std::size_t i = 0; i < length; ++i)
            text[i] = static_cast<char>('a' + (i * 7 + i / 65535) % 26);
        return text;
    };
    {
        Transaction transaction(database_);
        Statement insert(transaction, "INSERT INTO T (I, B) VALUES (?, ?)");
        for (std::size_t length : lengths) {
            insert.bindInteger(0, static_cast<std::int64_t>(length));
            insert.bindBlobText(1, textOf(length));
            insert.execute();
        }
        transaction.commit();
    }
    Transaction transaction(database_);
    Statement select(transaction, "SELECT I, B FROM T ORDER BY I");
    select.execute();
    // The rows come ordered by I, so this loop relies on the lengths being listed in ascending
    // order.
    for (std::size_t length : lengths) {
        ASSERT_TRUE(select.fetch());
        EXPECT_EQ(select.integer(0), static_cast<std::int64_t>(length));
        // Compared inside EXPECT_TRUE so that a mismatch prints the length and not two texts of up
        // to 300001 bytes.
        EXPECT_TRUE(select.blobText(1) == textOf(length)) << length << " bytes";
    }
    EXPECT_FALSE(select.fetch());
}

TEST_F(FirebirdLayer, ParametersAreBoundNotSpliced) {
    exec("CREATE TABLE T (S VARCHAR(60), I INTEGER, B BLOB SUB_TYPE 1 SEGMENT SIZE 1, N SMALLINT)");
    // Pasted into the SQL text, the first quote would end the literal and the rest would be read
    // as SQL; bound, it has to come back unchanged.
    const std::string tricky = "O'Brien'); DELETE FROM T; --";
    // Longer than one segment of 65535 bytes, so this text is split as well.
    const std::string longText(100000, 'x');
    {
        Transaction transaction(database_);
        Statement insert(transaction, "INSERT INTO T (S, I, B, N) VALUES (?, ?, ?, ?)");
        ASSERT_EQ(insert.parameterCount(), 4);
        insert.bindText(0, tricky);
        insert.bindInteger(1, -2147483647);
        insert.bindBlobText(2, longText);
        insert.bindNull(3);
        insert.execute();
        // The same prepared statement runs again with new values; the column that was null before
        // now gets 7, and the text column B becomes null.
        insert.bindText(0, "second");
        insert.bindText(1, "42");  // text converted by the server
        insert.bindNull(2);
        insert.bindInteger(3, 7);
        insert.execute();
        transaction.commit();
    }
    Transaction transaction(database_);
    Statement select(transaction, "SELECT S, I, B, N FROM T ORDER BY I");
    ASSERT_EQ(select.columnCount(), 4);
    EXPECT_EQ(select.columnName(2), "B");
    select.execute();
    ASSERT_TRUE(select.fetch());
    EXPECT_EQ(select.text(0), tricky);
    EXPECT_EQ(select.integer(1), -2147483647);
    EXPECT_EQ(select.blobText(2), longText);
    EXPECT_TRUE(select.isNull(3));
    EXPECT_EQ(select.optionalInteger(3), std::nullopt);
    ASSERT_TRUE(select.fetch());
    EXPECT_EQ(select.text(0), "second");
    EXPECT_EQ(select.integer(1), 42);
    EXPECT_EQ(select.optionalBlobText(2), std::nullopt);
    EXPECT_EQ(select.text(3), "7");
    EXPECT_FALSE(select.fetch());
}

TEST_F(FirebirdLayer, ExecuteProcedureReturnsItsOneRow) {
    exec(
        "CREATE PROCEDURE P (A INTEGER) RETURNS (B INTEGER, C VARCHAR(10)) AS BEGIN B = A * 2; C = "
        "'x'; END");
    Transaction transaction(database_);
    Statement call(transaction, "EXECUTE PROCEDURE P ?");
    call.bindInteger(0, 21);
    call.execute();
    ASSERT_TRUE(call.fetch());
    EXPECT_EQ(call.integer(0), 42);
    // The output values are read like a row of a select, and the second fetch below reports the
    // end.
    EXPECT_EQ(call.text(1), "x");
    EXPECT_FALSE(call.fetch());
}

TEST_F(FirebirdLayer, TransactionLeftUncommittedRollsBack) {
    exec("CREATE TABLE T (I INTEGER)");
    {
        Transaction transaction(database_);
        ExecuteStatement(transaction, "INSERT INTO T VALUES (1)");
    }
    // The count runs in a transaction of its own, after the block above has destroyed the
    // uncommitted one.
    EXPECT_EQ(count("T"), "0");
    {
        Transaction transaction(database_);
        ExecuteStatement(transaction, "INSERT INTO T VALUES (1)");
        transaction.rollback();
        EXPECT_FALSE(transaction.active());
    }
    EXPECT_EQ(count("T"), "0");
}

TEST_F(FirebirdLayer, CommitRetainingKeepsTheTransactionAndPublishesTheWork) {
    exec("CREATE TABLE T (I INTEGER)");
    Transaction transaction(database_);
    ExecuteStatement(transaction, "INSERT INTO T VALUES (1)");
    transaction.commitRetaining();
    EXPECT_TRUE(transaction.active());
    // A second connection sees just what has been committed, so it tells published work from
    // pending work.
    Database other =
        Database::attach((dir_ / "layer.fdb").string(), kEmbeddedUser, kEmbeddedPassword);
    EXPECT_EQ(QueryText(other, "SELECT COUNT(*) FROM T"), "1");
    ExecuteStatement(transaction, "INSERT INTO T VALUES (2)");
    // Undoes the second insert alone: the first was made permanent by commitRetaining, so the
    // count stays 1.
    transaction.rollback();
    EXPECT_EQ(QueryText(other, "SELECT COUNT(*) FROM T"), "1");
}

TEST_F(FirebirdLayer, ReadCommittedSeesOtherCommitsAndNoWaitFailsAtOnce) {
    exec("CREATE TABLE T (I INTEGER)");
    exec("INSERT INTO T VALUES (1)");
    // Both transactions start before the update, so the value read at the end can reach the reader
    // only through the writer's later commit.
    Transaction reader(database_);
    Transaction writer(database_);
    ExecuteStatement(writer, "UPDATE T SET I = 2");
    // A second writer on the same row does not wait for the first one.
    try {
        ExecuteStatement(reader, "UPDATE T SET I = 3");
        FAIL() << "no lock conflict";
    } catch (const FbError& error) {
        EXPECT_EQ(error.code(), 335544336) << error.what();  // isc_deadlock: update conflict
    }
    writer.commit();
    // The failed update has not ended the reader's transaction, which is used here without being
    // restarted.
    Statement select(reader, "SELECT I FROM T");
    select.execute();
    ASSERT_TRUE(select.fetch());
    EXPECT_EQ(select.integer(0), 2);  // record version: the committed value, not the snapshot
}

struct ErrorCase {
    const char* name;
    const char* sql;  // nullptr: attach to a missing file
    long code;
    const char* textPart;
};

class FirebirdErrors : public FirebirdLayer, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(FirebirdErrors, CarryClientTextAndPrimaryCode) {
    const ErrorCase& c = GetParam();
    try {
        if (c.sql == nullptr) {
            Database::attach((dir_ / "missing.fdb").string(), kEmbeddedUser, kEmbeddedPassword);
        } else {
            // The table and its row 1 are there for the duplicate key case, which inserts 1 again;
            // the other statements fail whatever the table holds.
            exec("CREATE TABLE T (I INTEGER NOT NULL PRIMARY KEY)");
            exec("INSERT INTO T VALUES (1)");
            exec(c.sql);
        }
        FAIL() << "no error";
    } catch (const FbError& error) {
        EXPECT_EQ(error.code(), c.code) << error.what();
        EXPECT_NE(std::string(error.what()).find(c.textPart), std::string::npos) << error.what();
        EXPECT_FALSE(error.isLostConnection());
    }
}

// The syntax error and the unknown table share one primary code, so the piece of text is what
// tells them apart. For the key violation the expected piece is a line break, which shows that the
// message has more than one line.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirebirdErrors,
    ::testing::Values(
        ErrorCase{"MissingFile", nullptr, 335544344, "missing.fdb"},
        ErrorCase{"SyntaxError", "SELEKT 1 FROM RDB$DATABASE", 335544569, "Token unknown"},
        ErrorCase{"UnknownTable", "SELECT * FROM NO_SUCH_TABLE", 335544569, "NO_SUCH_TABLE"},
        ErrorCase{"PrimaryKeyViolation", "INSERT INTO T VALUES (1)", 335544665, "\r\n"}),
    [](const ::testing::TestParamInfo<ErrorCase>& p) { return std::string(p.param.name); });

TEST(FbError, LostConnectionCodesAnywhereInTheVector) {
    EXPECT_TRUE(FbError("x", 335544721).isLostConnection());
    EXPECT_TRUE(FbError("x", 335544741).isLostConnection());
    // The primary code here is the one the syntax error carries above, so the answer has to come
    // from the second entry of the vector.
    EXPECT_TRUE(FbError("x", 335544569, {335544569, 335544726}).isLostConnection());
    EXPECT_FALSE(FbError("x", 335544344).isLostConnection());
}

}  // namespace
}  // namespace ats::db
