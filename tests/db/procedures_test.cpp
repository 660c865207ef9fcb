// Behaviour of every stored procedure at release 3, one fresh database per case.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "db/firebird.h"
#include "fb_test_support.h"
#include "support/required_release.h"
#include "support/temp_dir.h"

namespace ats::db {
namespace {

using test::Arg;
using test::QueryRows;

// Escaped bytes keep the name independent of how this source is encoded. The same string goes into
// the INSERT text and into the expected login results, so a character set conversion on either
// path would fail the comparison.
const std::string kIvanov = "\xc8\xe2\xe0\xed\xee\xe2";  // CP1251
const std::string kPetrov = "\xcf\xe5\xf2\xf0\xee\xe2";

// Offices 10 (modified), 11 (DATAMODIFIED NULL), 12 (read, no text); block 100 of office 10;
// users 1 (secret) and 2 (no secret) of office 10 with open sessions 301, 302 and 304;
// call 5 with legs 0 and 1, call 6 answered ten seconds ago.
const std::vector<std::string> kRows = {
    "INSERT INTO TB_OFFICE_DATA (OFID, PKEY, DATATYPE, DATAMODIFIED, TEXTDATA) VALUES (10, 'OFF1', "
    "2, 1, 'text one')",
    "INSERT INTO TB_OFFICE_DATA (OFID, PKEY, DATATYPE, DATAMODIFIED, TEXTDATA) VALUES (11, "
    "'NULLMOD', 1, NULL, 'text two')",
    "INSERT INTO TB_OFFICE_DATA (OFID, PKEY, DATATYPE, DATAMODIFIED, TEXTDATA) VALUES (12, 'READ', "
    "2, 0, NULL)",
    "INSERT INTO TB_BLOCKINGS VALUES (10, '100', 'pw', 'L0', 3, 4)",
    "INSERT INTO TB_USERS VALUES (1, 10, 'nic', 'secret', '" + kIvanov + "')",
    "INSERT INTO TB_USERS VALUES (2, 10, 'nosecret', NULL, '" + kPetrov + "')",
    "INSERT INTO TB_USER_TERMINAL_HISTORY VALUES (1, '2024-01-01 10:00:00', NULL, '301')",
    "INSERT INTO TB_USER_TERMINAL_HISTORY VALUES (1, '2024-01-01 09:00:00', NULL, '302')",
    "INSERT INTO TB_USER_TERMINAL_HISTORY VALUES (2, '2024-01-01 08:00:00', '2024-01-01 08:30:00', "
    "'303')",
    "INSERT INTO TB_USER_TERMINAL_HISTORY VALUES (2, '2024-01-02 08:00:00', NULL, '304')",
    "INSERT INTO TB_USER_CALL_HISTORY (CALL_ID, SUBCALL_ID, OF_ID, CALL_STATUS, CALL_BEGIN_TIME)"
    " VALUES (5, 0, 10, 1, '2024-01-01 10:00:00')",
    "INSERT INTO TB_USER_CALL_HISTORY (CALL_ID, SUBCALL_ID, OF_ID, CALL_STATUS, CALL_BEGIN_TIME)"
    " VALUES (5, 1, 10, 0, '2024-01-01 10:00:05')",
    "INSERT INTO TB_USER_CALL_HISTORY (CALL_ID, SUBCALL_ID, CALL_STATUS, CALL_BEGIN_TIME, "
    "CALL_ANSWER_TIME, TALK_DURATION)"
    " VALUES (6, 0, 1, 'NOW', CAST('NOW' AS DATE) - 10.0 / 86400, 0)",
};

// The expected strings show the layout QueryRows gives: columns joined by |, rows by a newline,
// NULL as <null>. The comparison is on the whole text, so the order by OFID has to be fixed.
const std::string kOffices =
    "SELECT OFID, PKEY, DATATYPE, DATAMODIFIED, TEXTDATA FROM TB_OFFICE_DATA ORDER BY OFID";
// The three office rows exactly as kRows inserts them; change both together. Cases use it to prove
// that nothing was written, or with a new row put in front: OFID 1 sorts ahead of 10.
const std::string kOfficesBefore =
    "10|OFF1|2|1|text one\n11|NULLMOD|1|<null>|text two\n12|READ|2|0|<null>";
// Needs no ORDER BY because kRows holds a single block. Before any call it gives pw|L0|3|4.
const std::string kBlock =
    "SELECT BLOCKNUMBERPWD, LINKNUMBER, NUMBERSTATUS, RESULT FROM TB_BLOCKINGS";
// With kRows alone this gives 1|301, 1|302 and 2|304. Session 303 already has a logout time and is
// left out.
const std::string kOpenSessions =
    "SELECT USER_ID, LOCAL_NUMBER FROM TB_USER_TERMINAL_HISTORY WHERE LOGOUT_TIME IS NULL ORDER BY "
    "1, 2";
// A step of 0 reads the generator without advancing it, so the check itself does not use up a call
// number.
const std::string kCallGen = "SELECT GEN_ID(GEN_CALL_ID, 0) FROM RDB$DATABASE";
// The times come from the clock and differ in each run, so they are reduced to words saying
// whether they are set. What remains is fixed text that can be compared whole, for example
// 1|0|10|200|0|1|A|B|begun|unanswered|not ended and three NULLs for a new call.
std::string callLeg(int call, int leg) {
    return "SELECT CALL_ID, SUBCALL_ID, OF_ID, LOCAL_NUMBER, CALL_STATUS, CALL_TYPE, CALLER_ID, "
           "CALLED_ID,"
           " CASE WHEN CALL_BEGIN_TIME IS NULL THEN 'no begin' ELSE 'begun' END,"
           " CASE WHEN CALL_ANSWER_TIME IS NULL THEN 'unanswered' ELSE 'answered' END,"
           " CASE WHEN CALL_END_TIME IS NULL THEN 'not ended' ELSE 'ended' END,"
           " TALK_DURATION, CALL_DESTROY_REASON, TALK_REC_ID FROM TB_USER_CALL_HISTORY"
           " WHERE CALL_ID = " +
           std::to_string(call) + " AND SUBCALL_ID = " + std::to_string(leg);
}

// A query run once the procedure has returned, with the full text it must give.
struct Check {
    std::string sql;
    std::string rows;
};

// One call of one procedure on freshly filled tables. The name also becomes part of the GoogleTest
// test name, so it must be unique and use only letters, digits and underscores.
struct ProcedureCase {
    std::string name;
    std::string call;
    // Bound by position to the question marks in call, so count and order must match; empty when
    // the call has none.
    std::vector<Arg> args;
    std::string result;  // rows returned by the call
    // May be empty, and then only the returned rows are compared.
    std::vector<Check> after;
};

// A SELECT that also writes: reading OFF1 returns its mark 1 and lowers the stored one to 0. The
// first column is -1 both for a missing key and for a NULL mark; only the second column, NULL or
// the text, tells them apart.
const std::string kGetData = "SELECT * FROM SP_GETDATABYID(?)";
const std::string kSetData = "SELECT * FROM SP_SETDATABYID(?, ?, ?)";
// Treats a NULL mark differently from SP_GETDATABYID: 0 here, -1 there. Here -1 is the result for
// a missing key, and the stored mark is left as it was.
const std::string kGetState = "SELECT * FROM SP_GETMODIFIEDSTATEBYID(?)";
const std::string kSetState = "SELECT * FROM SP_SETMODIFIEDSTATEBYID(?, ?)";
// The last argument decides whether the password counts: with 1 a wrong one gives only NULLs, with
// 0 the block is returned anyway, its real password included.
const std::string kBlockGet = "SELECT * FROM SP_BLOCKINGS_GETDATA(?, ?, ?, ?)";
const std::string kBlockLink = "SELECT * FROM SP_BLOCKINGS_SETLINK(?, ?, ?, ?, ?)";
const std::string kBlockPwd = "SELECT * FROM SP_BLOCKINGS_SETPWD(?, ?, ?, ?, ?)";
// The first argument is the parent call. NULL takes a new number from GEN_CALL_ID and starts at
// leg 0; 5 adds the next leg, 2 after legs 0 and 1, and leaves the generator alone.
const std::string kCallNew = "SELECT * FROM SP_CALL_NEW(?, ?, ?, ?, ?, ?)";
const std::string kLogin = "SELECT * FROM SP_USER_LOGIN(?, ?, ?, ?)";
// Procedures that find nothing still return one row filled with NULLs, which is not the same as
// the <no row> of a call that returns none.
const std::string kNulls4 = "<null>|<null>|<null>|<null>";
const std::string kNulls3 = "<null>|<null>|<null>";

// Expected values are worked out from kRows, so a changed row there usually means changes here. A
// right login, for instance, closes user 1's sessions 301 and 302 and opens 305, leaving 1|305 and
// 2|304; a refused login leaves all three open sessions alone.
std::vector<ProcedureCase> Cases() {
    using A = Arg;
    // Call 6 was answered ten seconds before its row was inserted, and destroying it counts one
    // second more: 10 + 1 = 11. The range up to 13 absorbs the time between insert and call.
    // Clearing logins counts 3 closed sessions, 301, 302 and 304, because the logout of 303 in
    // 2024 lies outside the last day.
    return {
        {"GetDataMissingKeyChangesNothing",
         kGetData,
         {A::str("NOPE")},
         "-1|<null>",
         {{kOffices, kOfficesBefore}}},
        {"GetDataPresentResetsModified",
         kGetData,
         {A::str("OFF1")},
         "1|text one",
         {{kOffices, "10|OFF1|2|0|text one\n11|NULLMOD|1|<null>|text two\n12|READ|2|0|<null>"}}},
        {"GetDataModifiedNullGivesMinusOne",
         kGetData,
         {A::str("NULLMOD")},
         "-1|text two",
         {{kOffices, kOfficesBefore}}},
        {"SetDataInsertsWithNextOfid",
         kSetData,
         {A::str("NEW"), A::num(2), A::blob("new text")},
         "0",
         {{kOffices, "1|NEW|2|1|new text\n" + kOfficesBefore}}},
        {"SetDataReplacesKeepingOfid",
         kSetData,
         {A::str("READ"), A::num(1), A::blob("replaced")},
         "0",
         {{kOffices, "10|OFF1|2|1|text one\n11|NULLMOD|1|<null>|text two\n12|READ|1|1|replaced"}}},
        {"GetStateMissing", kGetState, {A::str("NOPE")}, "-1", {}},
        {"GetStateNullIsZero", kGetState, {A::str("NULLMOD")}, "0", {}},
        {"GetStateModified", kGetState, {A::str("OFF1")}, "1", {{kOffices, kOfficesBefore}}},
        {"GetStateRead", kGetState, {A::str("READ")}, "0", {}},
        {"SetStateStoresAnyValue",
         kSetState,
         {A::str("OFF1"), A::num(5)},
         "1",
         {{kOffices, "10|OFF1|2|5|text one\n11|NULLMOD|1|<null>|text two\n12|READ|2|0|<null>"}}},
        {"SetStateMissingKeyStillOne",
         kSetState,
         {A::str("NOPE"), A::num(5)},
         "1",
         {{kOffices, kOfficesBefore}}},
        {"BlockGetRightPassword",
         kBlockGet,
         {A::str("OFF1"), A::str("100"), A::str("pw"), A::num(1)},
         "L0|3|4|pw",
         {}},
        {"BlockGetWrongPassword",
         kBlockGet,
         {A::str("OFF1"), A::str("100"), A::str("bad"), A::num(1)},
         kNulls4,
         {}},
        {"BlockGetPasswordNotChecked",
         kBlockGet,
         {A::str("OFF1"), A::str("100"), A::str("bad"), A::num(0)},
         "L0|3|4|pw",
         {}},
        {"BlockGetUnknownBlock",
         kBlockGet,
         {A::str("OFF1"), A::str("999"), A::str("pw"), A::num(1)},
         kNulls4,
         {}},
        {"BlockGetUnknownOffice",
         kBlockGet,
         {A::str("NOPE"), A::str("100"), A::str("pw"), A::num(0)},
         kNulls4,
         {}},
        {"BlockSetLinkRightPassword",
         kBlockLink,
         {A::str("OFF1"), A::str("100"), A::str("pw"), A::str("L9"), A::num(7)},
         "0",
         {{kBlock, "pw|L9|7|4"}}},
        {"BlockSetLinkWrongPassword",
         kBlockLink,
         {A::str("OFF1"), A::str("100"), A::str("bad"), A::str("L9"), A::num(7)},
         "-1",
         {{kBlock, "pw|L0|3|4"}}},
        {"BlockSetLinkUnknownOffice",
         kBlockLink,
         {A::str("NOPE"), A::str("100"), A::str("pw"), A::str("L9"), A::num(7)},
         "-1",
         {{kBlock, "pw|L0|3|4"}}},
        {"BlockSetPwdRightPassword",
         kBlockPwd,
         {A::str("OFF1"), A::str("100"), A::str("pw"), A::str("new"), A::num(9)},
         "0",
         {{kBlock, "new|L0|3|9"}}},
        {"BlockSetPwdWrongPassword",
         kBlockPwd,
         {A::str("OFF1"), A::str("100"), A::str("bad"), A::str("new"), A::num(9)},
         "-1",
         {{kBlock, "pw|L0|3|4"}}},
        {"BlockSetPwdUnknownOffice",
         kBlockPwd,
         {A::str("NOPE"), A::str("100"), A::str("pw"), A::str("new"), A::num(9)},
         "-1",
         {{kBlock, "pw|L0|3|4"}}},
        {"CallNewWithoutParent",
         kCallNew,
         {A::null(), A::num(10), A::str("200"), A::num(1), A::str("A"), A::str("B")},
         "1|0",
         {{callLeg(1, 0), "1|0|10|200|0|1|A|B|begun|unanswered|not ended|<null>|<null>|<null>"},
          {kCallGen, "1"}}},
        {"CallNewLegOfParent",
         kCallNew,
         {A::num(5), A::num(10), A::str("200"), A::num(2), A::str("A"), A::str("B")},
         "5|2",
         {{callLeg(5, 2), "5|2|10|200|0|2|A|B|begun|unanswered|not ended|<null>|<null>|<null>"},
          {kCallGen, "0"}}},
        {"CallAnswer",
         "EXECUTE PROCEDURE SP_CALL_ANSWER ?, ?",
         {A::num(5), A::num(1)},
         "<no row>",
         {{callLeg(5, 1),
           "5|1|10|<null>|1|<null>|<null>|<null>|begun|answered|not ended|0|<null>|<null>"},
          {callLeg(5, 0),
           "5|0|10|<null>|1|<null>|<null>|<null>|begun|unanswered|not "
           "ended|<null>|<null>|<null>"}}},
        {"CallDestroyNeverAnswered",
         "EXECUTE PROCEDURE SP_CALL_DESTROY ?, ?, ?, ?",
         {A::num(5), A::num(1), A::num(4), A::str("R1")},
         "<no row>",
         {{callLeg(5, 1),
           "5|1|10|<null>|2|<null>|<null>|<null>|begun|unanswered|ended|<null>|4|R1"}}},
        {"CallDestroyAnsweredCountsSecondsPlusOne",
         "EXECUTE PROCEDURE SP_CALL_DESTROY ?, ?, ?, ?",
         {A::num(6), A::num(0), A::num(1), A::str("R2")},
         "<no row>",
         {{"SELECT CALL_STATUS, CASE WHEN TALK_DURATION BETWEEN 11 AND 13 THEN 'about 11' ELSE "
           "TALK_DURATION END,"
           " CALL_DESTROY_REASON, TALK_REC_ID FROM TB_USER_CALL_HISTORY WHERE CALL_ID = 6",
           "2|about 11|1|R2"}}},
        {"LoginRightPassword",
         kLogin,
         {A::str("OFF1"), A::str("nic"), A::str("secret"), A::str("305")},
         "1|" + kIvanov + "|1",
         {{kOpenSessions, "1|305\n2|304"}}},
        {"LoginWrongPassword",
         kLogin,
         {A::str("OFF1"), A::str("nic"), A::str("bad"), A::str("305")},
         "2|" + kIvanov + "|1",
         {{kOpenSessions, "1|301\n1|302\n2|304"}}},
        {"LoginNullSecret",
         kLogin,
         {A::str("OFF1"), A::str("nosecret"), A::str(""), A::str("305")},
         "2|" + kPetrov + "|2",
         {{kOpenSessions, "1|301\n1|302\n2|304"}}},
        {"LoginNullSecretNullPassword",
         kLogin,
         {A::str("OFF1"), A::str("nosecret"), A::null(), A::str("305")},
         "2|" + kPetrov + "|2",
         {{kOpenSessions, "1|301\n1|302\n2|304"}}},
        {"LoginUnknownNickname",
         kLogin,
         {A::str("OFF1"), A::str("who"), A::str("secret"), A::str("305")},
         kNulls3,
         {{kOpenSessions, "1|301\n1|302\n2|304"}}},
        {"LoginUnknownOffice",
         kLogin,
         {A::str("NOPE"), A::str("nic"), A::str("secret"), A::str("305")},
         kNulls3,
         {{kOpenSessions, "1|301\n1|302\n2|304"}}},
        {"LogoutClosesOpenSessions",
         "SELECT * FROM SP_USER_LOGOUT(?)",
         {A::num(1)},
         "2",
         {{kOpenSessions, "2|304"}}},
        {"LogoutWithoutSessions",
         "SELECT * FROM SP_USER_LOGOUT(?)",
         {A::num(3)},
         "0",
         {{kOpenSessions, "1|301\n1|302\n2|304"}}},
        {"LoginClearClosesEverySession",
         "EXECUTE PROCEDURE SP_USER_LOGIN_CLEAR",
         {},
         "<no row>",
         {{kOpenSessions, "<no row>"},
          {"SELECT COUNT(*) FROM TB_USER_TERMINAL_HISTORY WHERE LOGOUT_TIME >= CAST('NOW' AS DATE) "
           "- 1",
           "3"}}},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ProcedureCase. Without it a failure would print the raw bytes of the structure.
void PrintTo(const ProcedureCase& c, std::ostream* out) {
    *out << c.name;
}

class Procedures : public ::testing::TestWithParam<ProcedureCase> {};

TEST_P(Procedures, Behave) {
    const ProcedureCase& c = GetParam();
    // Declared before the database so that it is destroyed after it; the directory must outlast
    // the open file.
    test::TempDir dir;
    Database database =
        test::CreateDatabaseAtRelease(dir / "procedures.fdb", test::kRequiredRelease);
    // Each row is committed on its own before the call, so the procedure sees the full set. The
    // 'NOW' values of call 6 are taken here, which starts its ten seconds.
    for (const std::string& row : kRows) {
        Transaction transaction(database);
        ExecuteStatement(transaction, row);
        transaction.commit();
    }
    // The call must come before the checks, which look at what it wrote. A wrong result does not
    // end the test, so the state of the tables is still reported.
    EXPECT_EQ(QueryRows(database, c.call, c.args), c.result);
    for (const Check& check : c.after) {
        EXPECT_EQ(QueryRows(database, check.sql), check.rows) << check.sql;
    }
}

// The case name replaces the default index, giving names such as
// AtReleaseThree/Procedures.Behave/GetStateMissing that can be filtered. The release itself comes
// from kRequiredRelease, not from this label.
INSTANTIATE_TEST_SUITE_P(AtReleaseThree, Procedures, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ProcedureCase>& p) {
                             return p.param.name;
                         });

// Every byte 0x01-0xFF, 0x98 included, in a stored text; CP1251 in the identifier.
TEST(OfficeTexts, EveryCp1251ByteSurvivesStoreAndRead) {
    test::TempDir dir;
    Database database = test::CreateDatabaseAtRelease(dir / "bytes.fdb", test::kRequiredRelease);
    std::string allBytes;
    // Zero is left out, which makes 255 bytes. The counter is an int because an unsigned char
    // could never exceed 0xFF and the loop would not end.
    for (int b = 1; b <= 0xFF; ++b) {
        allBytes += static_cast<char>(b);
    }
    // The quotes need no escaping since the key is always bound as a parameter, never pasted into
    // the SQL.
    const std::string key = "\xce\xf4\xe8\xf1 'A' \xb8";  // Cyrillic "Ofis", quotes, small yo
    const std::string bigText = [&] {
        std::string text;
        // Each round adds 255 + 2 = 257 bytes, so the loop stops after 779 rounds at 200203 bytes.
        // That is more than the 65535 bytes one Firebird blob segment can hold.
        while (text.size() < 200000) {
            text += allBytes + "\r\n";
        }
        return text;
    }();
    // All three go under the same key: the first inserts, the others replace. With the short text
    // last, anything left over from the long one would show.
    for (const std::string& text : {allBytes, bigText, std::string("short")}) {
        EXPECT_EQ(QueryRows(database, "SELECT * FROM SP_SETDATABYID(?, ?, ?)",
                            {Arg::str(key), Arg::num(2), Arg::blob(text)}),
                  "0");
        // Read by hand instead of through QueryRows, because the text itself contains | and
        // newlines, the separators of the joined form.
        Transaction transaction(database);
        Statement read(transaction, "SELECT OUTDATA FROM SP_GETDATABYID(?)");
        read.bindText(0, key);
        read.execute();
        // Stops the test here if there is no row, as the blob below can only be read from a
        // fetched one.
        ASSERT_TRUE(read.fetch());
        // Compared inside EXPECT_TRUE so that a failure reports the size and not 200 KB of raw
        // bytes.
        EXPECT_TRUE(read.blobText(0) == text) << "text of " << text.size() << " bytes changed";
        EXPECT_FALSE(read.fetch());
        read.close();
        // The read has lowered the modified mark, so there is a change to commit; the next round
        // then stores over a row no open transaction holds.
        transaction.commit();
    }
    // One row with OFID 1 after three stores shows that replacing kept the row and its number, and
    // that the key's bytes came back unchanged.
    EXPECT_EQ(QueryRows(database, "SELECT OFID, PKEY FROM TB_OFFICE_DATA"), "1|" + key);
}

}  // namespace
}  // namespace ats::db
