/*
 * Wraps the Firebird client's C calls in objects that own their handles and turn failing status
 * vectors into FbError. A Database is attached first, a Transaction starts on it and a Statement
 * is prepared inside that transaction, so each has to outlive the next. A statement then goes
 * through binding, execute and fetch, and its column readers work on the row fetched last. BLOBs
 * pass in segments through a short-lived handle of their own. Client calls also tick a per-thread
 * counter while a CallProgressScope is active. The engine folder is selected before main, ahead of
 * the first client call.
 */
#include "db/firebird.h"

#include <ibase.h>
#include <langinfo.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>

#include "config/cp1251.h"
#include "db/engine_failure.h"
#include "db/engine_folder.h"
#include "db/sql_literal.h"

namespace ats::db {

static_assert(std::is_same_v<FbHandle, FB_API_HANDLE>,
              "FbHandle must match the client's handle type");
// isLostConnection and isConflict compare against these constants, so a value that differed from
// the client's would make them misjudge errors; the build stops instead.
static_assert(kIscNetworkError == isc_network_error && kIscNetReadError == isc_net_read_err &&
              kIscNetWriteError == isc_net_write_err &&
              kIscLostDbConnection == isc_lost_db_connection);
static_assert(kIscDeadlock == isc_deadlock && kIscLockConflict == isc_lock_conflict &&
              kIscNoDup == isc_no_dup && kIscUpdateConflict == isc_update_conflict &&
              kIscUniqueKeyViolation == isc_unique_key_violation &&
              kIscConcurrentTransaction == isc_concurrent_transaction);

namespace {

using StatusVector = ISC_STATUS_ARRAY;

// The vector holds an error when it starts with isc_arg_gds (1) and a nonzero code. A vector
// starting 1, 0 is a success, even when warnings follow.
bool failed(const ISC_STATUS* status) {
    return status[0] == 1 && status[1] != 0;
}

// The counter of the innermost CallProgressScope of this thread, if any.
thread_local std::atomic<std::uint64_t>* t_progress = nullptr;

// A client call has returned, whatever it answered.
void noteProgress() noexcept {
    // Relaxed order keeps the count exact but orders no other memory, so a reader may take a
    // change as a sign of life and nothing more.
    if (t_progress != nullptr) t_progress->fetch_add(1, std::memory_order_relaxed);
}

// Every status code of the error part of the vector (warnings that follow are left out).
std::vector<long> statusCodes(const ISC_STATUS* status) {
    std::vector<long> codes;
    // The vector is a run of groups, each a kind word followed by its arguments. The bound leaves
    // room for the argument read at i + 1.
    for (int i = 0; i < ISC_STATUS_LENGTH - 1 && status[i] != isc_arg_end;) {
        const ISC_STATUS kind = status[i];
        if (kind == isc_arg_warning) {
            break;
        }
        if (kind == isc_arg_gds) {
            codes.push_back(static_cast<long>(status[i + 1]));
            i += 2;
        } else if (kind == isc_arg_cstring) {
            // A counted string takes three words (kind, length, pointer) and the other kinds take
            // two. A wrong step would read an argument as a kind. For example, gds, A, string, p,
            // gds, B, end visits words 0, 2 and 4 and gives the codes A and B.
            i += 3;
        } else {
            i += 2;
        }
    }
    return codes;
}

// The first system error number of the error part (isc_arg_unix), 0 when
// none. A server sends the number as its text instead (isc_arg_interpreted):
// the first such text that names a number gives it.
int systemErrorOf(const ISC_STATUS* status) {
    int named = 0;
    for (int i = 0; i < ISC_STATUS_LENGTH - 1 && status[i] != isc_arg_end;) {
        const ISC_STATUS kind = status[i];
        if (kind == isc_arg_warning) break;
        // A real number wins at once, even over one already recovered from an earlier text.
        if (kind == isc_arg_unix) return static_cast<int>(status[i + 1]);
        // Status words carry string pointers as integers, hence the cast. Once a text has named a
        // number, later texts are not tried.
        if (kind == isc_arg_interpreted && named == 0 && status[i + 1] != 0)
            named = SystemErrorNamedBy(reinterpret_cast<const char*>(status[i + 1]));
        i += kind == isc_arg_cstring ? 3 : 2;
    }
    return named;
}

// The one place a failing status vector becomes an error; it never throws
// itself, so paths that must go on (a detach, a rollback) can inspect it.
FbError makeError(const ISC_STATUS* status) {
    std::string message;
    char line[1024];
    const ISC_STATUS* cursor = status;
    // Each call writes one line and moves the cursor on, until it returns 0. `cursor` is a
    // separate pointer, so `status` still marks the start for the scans below.
    while (fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!message.empty()) {
            message += "\r\n";
        }
        // Messages travel as UTF-8 like every other error. The client's lines
        // are in the connection's code page (CP1251), except those that quote
        // a name it was given as UTF-8 (a database path): a line that already
        // is well-formed UTF-8 is taken as it stands, since CP1251 Cyrillic
        // text practically never is.
        message += cp1251::ValidUtf8(line) ? std::string(line) : cp1251::ToUtf8(line);
    }
    std::vector<long> codes = statusCodes(status);
    // Without any gds code the second status word stands in, so the error still carries a number.
    const long primary = codes.empty() ? static_cast<long>(status[1]) : codes.front();
    if (message.empty()) message = "Firebird error " + std::to_string(primary);
    const int systemError = systemErrorOf(status);
    // The Russian sentence goes first and the engine's lines follow it. This must come before
    // `codes` is moved into the error.
    if (const auto sentence = EngineFailureSentence(codes, systemError, &SelectedEngineFolder()))
        message = *sentence + "\r\n" + message;
    return FbError(message, primary, std::move(codes), systemError);
}

[[noreturn]] void throwStatus(const ISC_STATUS* status) {
    throw makeError(status);
}

// Throws FbError on failure and touches no handle. Callers that clear a handle after this call
// rely on that: when it throws, the handle is still set and their destructor can release it.
void check(const ISC_STATUS* status) {
    // Every call site checks its status right after the call returns.
    noteProgress();
    if (failed(status)) {
        throwStatus(status);
    }
}

// The index of the first byte that is no part of a well-formed UTF-8
// character (overlong forms and surrogates included), or npos.
std::size_t firstNonUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t more = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0 and C1 could only begin overlong forms, 80 to BF are continuation bytes, and F5 and
        // above lie beyond U+10FFFF. None of them can start a character, so they reach the last
        // branch.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            // The lead byte narrows the range of the second byte alone. After E0 a byte below A0
            // would be overlong, and after ED a byte above 9F would be a surrogate: ED A0 80 is
            // refused, ED 9F BF is accepted.
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            // The same for four bytes: after F0 a byte below 90 is overlong, and after F4 a byte
            // above 8F passes U+10FFFF.
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return i;
        }
        for (std::size_t k = 1; k <= more; ++k) {
            // A character cut off by the end of the text is reported at its lead byte, so the
            // letter A followed by a lone D0 gives 1.
            if (i + k >= text.size()) return i;
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return i;
        }
        i += more + 1;
    }
    return std::string_view::npos;
}

void requireUtf8Name(std::string_view what, std::string_view name) {
    // The error is raised before any client call, with code 0 and no status codes, so it counts
    // neither as a lost connection nor as a conflict.
    if (const auto problem = ConnectNameProblem(what, name)) throw FbError(*problem, 0);
}

// Parameter blocks carry each string with a one-byte length.
void appendClumplet(std::string& block, char tag, std::string_view value, const char* what) {
    // One byte can hold no more than 255. A longer value would have its length cut to the low
    // byte, and the client would read the rest of the value as further items.
    if (value.size() > 255) {
        throw FbError(std::string(what) + " is longer than 255 bytes", 0);
    }
    block += tag;
    block += static_cast<char>(value.size());
    block.append(value.data(), value.size());
}

// The client turns UTF-8 names into the process's character set to find
// local files, through iconv and the C library's current codeset. A process
// that never chose a locale runs in ASCII, where every non-ASCII name fails
// ("Cannot transliterate"). File names on this system are UTF-8, so the
// character-type category is switched to a UTF-8 locale when it is not one;
// nothing else of the locale changes.
void useUtf8Codeset() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* codeset = ::nl_langinfo(CODESET);
        if (codeset != nullptr && std::string_view(codeset) == "UTF-8") return;
        // The setting holds for the whole process, which is why it is made once and skipped where
        // the codeset already is UTF-8. Systems spell the locale's name differently, so two names
        // are tried; if neither exists, the old codeset stays.
        if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C.utf8");
    });
}

// Every program and test that reaches the database goes through this file, so
// the engine folder is chosen here, before main: the client reads FIREBIRD
// once, at its first call, and setenv must run before any other thread does.
[[maybe_unused]] const bool kEngineFolderSelected = (SelectEngineFolder(), true);

struct SqldaDeleter {
    // The area comes from calloc, so it has to go back through free rather than delete.
    void operator()(XSQLDA* sqlda) const noexcept { std::free(sqlda); }
};
using SqldaPtr = std::unique_ptr<XSQLDA, SqldaDeleter>;

SqldaPtr allocateSqlda(int count) {
    // XSQLDA ends in an array of entries, so its size depends on their number. At least one is
    // allocated, even for a count of 0.
    const int n = std::max(count, 1);
    void* memory = std::calloc(1, XSQLDA_LENGTH(n));
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    SqldaPtr sqlda(static_cast<XSQLDA*>(memory));
    sqlda->version = SQLDA_VERSION1;
    // sqln tells the client how many entries there is room for. It answers with the number needed
    // in sqld, and the Statement constructor compares the two.
    sqlda->sqln = static_cast<ISC_SHORT>(n);
    return sqlda;
}

// Room for one value of the described type, 8-byte aligned.
std::vector<std::int64_t> allocateBuffer(const XSQLVAR& var) {
    std::size_t bytes = static_cast<std::size_t>(std::max<ISC_SHORT>(var.sqllen, 0));
    // The low bit of sqltype marks a nullable column and is masked off before comparing. A VARYING
    // value starts with a two-byte length that sqllen leaves out.
    if ((var.sqltype & ~1) == SQL_VARYING) {
        bytes += sizeof(ISC_USHORT);
    }
    // Whole 64-bit words give the alignment, and the extra one guarantees storage even for length
    // 0. A VARYING of 10 bytes needs 12 with its length: 12 / 8 + 1 = 2 words, or 16 bytes.
    return std::vector<std::int64_t>(bytes / sizeof(std::int64_t) + 1, 0);
}

// Gives the stored integer as it is, without applying sqlscale; scaledText and Statement::integer
// do that. The NULL test is left to the caller, since the buffer of a NULL column holds no value.
std::int64_t readInteger(const XSQLVAR& var) {
    switch (var.sqltype & ~1) {
        case SQL_SHORT: {
            ISC_SHORT v;
            std::memcpy(&v, var.sqldata, sizeof v);
            return v;
        }
        case SQL_LONG: {
            ISC_LONG v;
            std::memcpy(&v, var.sqldata, sizeof v);
            return v;
        }
        case SQL_INT64: {
            ISC_INT64 v;
            std::memcpy(&v, var.sqldata, sizeof v);
            return v;
        }
        default:
            throw FbError("column is not an integer", 0);
    }
}

// Writes value × 10^scale in decimal without going through floating point, so no digit is lost to
// rounding.
std::string scaledText(std::int64_t value, int scale) {
    if (scale >= 0) {
        std::string text = std::to_string(value);
        text.append(static_cast<std::size_t>(scale), '0');
        // Zero with a positive scale would otherwise read as a row of zeros, "000" for scale 2.
        return value == 0 ? "0" : text;
    }
    const bool negative = value < 0;
    std::string digits = std::to_string(negative ? -value : value);
    const auto places = static_cast<std::size_t>(-scale);
    // Pads with zeros so that a digit remains before the point. For -5 with scale -2, "5" becomes
    // "005", then "0.05", and the sign makes it "-0.05".
    if (digits.size() <= places) {
        digits.insert(0, places + 1 - digits.size(), '0');
    }
    digits.insert(digits.size() - places, ".");
    return negative ? "-" + digits : digits;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

FbError::FbError(const std::string& message, long code, std::vector<long> codes, int systemError)
    : std::runtime_error(message),
      code_(code),
      codes_(std::move(codes)),
      systemError_(systemError) {
    // An error built from a code alone gets that code as its list, because the tests below look
    // through the list and not at code_. Code 0, used for errors found by this layer itself,
    // leaves the list empty.
    if (codes_.empty() && code_ != 0) {
        codes_.push_back(code_);
    }
}

bool FbError::isLostConnection() const noexcept {
    // The whole list is searched, since the code that tells of the broken link may stand behind a
    // more general primary one.
    return std::any_of(codes_.begin(), codes_.end(), [](long c) {
        return c == kIscNetworkError || c == kIscNetReadError || c == kIscNetWriteError ||
               c == kIscLostDbConnection;
    });
}

bool FbError::isConflict() const noexcept {
    // Duplicate keys count here as well as lock clashes, so a true answer does not promise that
    // the same statement would succeed on a second try.
    return std::any_of(codes_.begin(), codes_.end(), [](long c) {
        return c == kIscDeadlock || c == kIscLockConflict || c == kIscNoDup ||
               c == kIscUpdateConflict || c == kIscUniqueKeyViolation ||
               c == kIscConcurrentTransaction;
    });
}

// ---------------------------------------------------------------------------------------------

Database::~Database() {
    if (handle_ != 0) {
        StatusVector status{};
        // A destructor has nobody to report to, so the outcome is dropped. Callers that need to
        // learn of a failure call detach() first; after a success the handle is 0 and nothing is
        // left to do here.
        isc_detach_database(status, &handle_);
        handle_ = 0;
    }
}

// The handle changes owner and the source is left with 0, so it is detached once. A Transaction
// keeps the address of its Database object, so a database should not be moved while transactions
// on it exist.
Database::Database(Database&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        // The previous attachment moves into a local that detaches it at the end of this block,
        // after the new handle is in place.
        Database old(std::move(*this));
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

Database Database::attach(const std::string& name, const std::string& user,
                          const std::string& password, int connectTimeout) {
    requireUtf8Name("Строка подключения к БД", name);
    requireUtf8Name("Имя пользователя БД", user);
    useUtf8Codeset();
    // This has to precede the attach below, because the engine may look for its character set
    // module as soon as it opens a database.
    PrepareEngineCharacterSets();
    // The parameter block is a version byte followed by items of tag, length and value.
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    // The file name, user and password are the system's UTF-8 text; this item
    // tells the client so (its other strings would otherwise be taken as the
    // system's 8-bit code page). Data still travels as WIN1251.
    dpb += static_cast<char>(isc_dpb_utf8_filename);
    // Length 0: the item is a flag and has no value.
    dpb += '\0';
    appendClumplet(dpb, isc_dpb_user_name, user, "user name");
    appendClumplet(dpb, isc_dpb_password, password, "password");
    appendClumplet(dpb, isc_dpb_lc_ctype, "WIN1251", "character set");
    // Zero or a negative number adds no item and leaves the client's own timeout in force.
    // Otherwise the number goes over as four bytes, lowest first: 10 seconds becomes 0A 00 00 00.
    if (connectTimeout > 0) {
        dpb += static_cast<char>(isc_dpb_connect_timeout);
        dpb += static_cast<char>(4);
        for (int i = 0; i < 4; ++i) dpb += static_cast<char>((connectTimeout >> (8 * i)) & 0xFF);
    }
    // The length is passed as a signed 16-bit number, and a longer name would turn negative in the
    // cast below.
    if (name.size() > 32767) {
        throw FbError("database name is too long", 0);
    }
    Database database;
    StatusVector status{};
    isc_attach_database(status, static_cast<short>(name.size()), name.c_str(), &database.handle_,
                        static_cast<short>(dpb.size()), dpb.data());
    // After a failed attach the handle is still 0, so the local object has nothing to detach when
    // this throws.
    check(status);
    return database;
}

Database Database::create(const std::string& name, const std::string& user,
                          const std::string& password) {
    requireUtf8Name("Строка подключения к БД", name);
    requireUtf8Name("Имя пользователя БД", user);
    useUtf8Codeset();
    PrepareEngineCharacterSets();
    const std::string sql = BuildCreateDatabaseSql(name, user, password);
    Database database;
    FbHandle transaction = 0;
    StatusVector status{};
    // CREATE DATABASE runs without an attachment or a transaction, so both handles go in as 0. On
    // success the client fills in the database handle, and the new database comes back already
    // attached.
    isc_dsql_execute_immediate(status, &database.handle_, &transaction, 0, sql.c_str(), kSqlDialect,
                               nullptr);
    check(status);
    return database;
}

void Database::cancel() noexcept {
    // A cancel is meant to come from another thread while this connection's own thread waits
    // inside a call. The client gets the address of a local copy, so it cannot alter handle_ from
    // here.
    FbHandle handle = std::atomic_ref<FbHandle>(handle_).load();
    if (handle == 0) return;
    StatusVector ignored{};
    // This kind asks for the running operation to end with an error, which the waiting thread
    // receives from its own call. The attachment itself remains.
    fb_cancel_operation(ignored, &handle, fb_cancel_raise);
}

void Database::abort() noexcept {
    FbHandle handle = std::atomic_ref<FbHandle>(handle_).load();
    if (handle == 0) return;
    StatusVector ignored{};
    // Unlike cancel(), this breaks the connection instead of asking for the operation to stop, so
    // the attachment is of no further use.
    fb_cancel_operation(ignored, &handle, fb_cancel_abort);
}

void Database::detach() {
    if (handle_ == 0) {
        return;
    }
    StatusVector status{};
    isc_detach_database(status, &handle_);
    if (failed(status)) {
        FbError error = makeError(status);
        // A dead link cannot be detached later either: drop the handle.
        if (error.isLostConnection()) handle_ = 0;
        // After any other failure the handle is kept, so the attachment is still owned and the
        // detach can be tried again.
        throw error;
    }
    handle_ = 0;
}

void Database::drop() {
    if (handle_ == 0) {
        return;
    }
    StatusVector status{};
    // Deletes the database itself and ends the attachment with it, so on success there is nothing
    // left to detach.
    isc_drop_database(status, &handle_);
    if (failed(status)) {
        FbError error = makeError(status);
        // The same rule as in detach(): a broken link gives up the handle, another failure keeps
        // it for a later attempt.
        if (error.isLostConnection()) handle_ = 0;
        throw error;
    }
    handle_ = 0;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Layout of one entry of the transaction existence block of isc_start_multiple.
struct TransactionExistenceBlock {
    // The client reads this structure through an untyped pointer, so the compiler cannot check it:
    // the order and types of the fields have to stay as they are.
    FbHandle* database;
    long tpbLength;
    const char* tpb;
};

}  // namespace

namespace {

void startTransaction(Database& database, FbHandle* handle, const char* tpb, long size) {
    TransactionExistenceBlock teb{database.handle(), size, tpb};
    StatusVector status{};
    // The 1 is the number of blocks: the transaction covers one database. The call copies what it
    // needs, so the block and its options may live on the stack.
    isc_start_multiple(status, handle, 1, &teb);
    check(status);
}

}  // namespace

Transaction::Transaction(Database& database) : database_(&database) {
    // Read committed with record versions lets a statement read the last committed version of a
    // row that another session is changing. With nowait, a write that meets such a row fails at
    // once with a conflict instead of waiting.
    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                               isc_tpb_rec_version, isc_tpb_nowait};
    startTransaction(database, &handle_, tpb, static_cast<long>(sizeof tpb));
}

Transaction::Transaction(Database& database, int lockWaitSeconds) : database_(&database) {
    // The wait is at least one second, so 0 and negative arguments are raised to 1.
    const auto wait = static_cast<unsigned>(std::max(lockWaitSeconds, 1));
    // The lock timeout belongs to the wait mode, and the 4 is the number of bytes that follow,
    // lowest first: 300 seconds goes over as 2C 01 00 00.
    const char tpb[] = {isc_tpb_version3,
                        isc_tpb_write,
                        isc_tpb_read_committed,
                        isc_tpb_rec_version,
                        isc_tpb_wait,
                        isc_tpb_lock_timeout,
                        4,
                        static_cast<char>(wait & 0xff),
                        static_cast<char>((wait >> 8) & 0xff),
                        static_cast<char>((wait >> 16) & 0xff),
                        static_cast<char>((wait >> 24) & 0xff)};
    startTransaction(database, &handle_, tpb, static_cast<long>(sizeof tpb));
}

Transaction::Transaction(Database& database, Snapshot) : database_(&database) {
    // A read-only transaction at concurrency level sees the database as it stood at its start, so
    // several queries in it agree with each other whatever other sessions commit meanwhile.
    static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};
    startTransaction(database, &handle_, tpb, static_cast<long>(sizeof tpb));
}

Transaction::~Transaction() {
    // Leaving the scope without a commit, for instance through an exception, undoes the work. The
    // result is ignored because a destructor must not throw.
    if (handle_ != 0) {
        StatusVector status{};
        isc_rollback_transaction(status, &handle_);
        handle_ = 0;
    }
}

void Transaction::commit() {
    StatusVector status{};
    isc_commit_transaction(status, &handle_);
    // A failed commit throws here with the handle still set, so the destructor rolls the
    // transaction back.
    check(status);
    handle_ = 0;
}

void Transaction::commitRetaining() {
    StatusVector status{};
    // Makes the changes so far permanent while the transaction goes on under the same handle, so
    // cursors opened in it stay open. The handle is kept for that reason, and a later commit or
    // rollback is still needed.
    isc_commit_retaining(status, &handle_);
    check(status);
}

void Transaction::rollback() {
    StatusVector status{};
    isc_rollback_transaction(status, &handle_);
    if (failed(status)) {
        FbError error = makeError(status);
        // Over a dead link there is nothing more to send, and a zero handle spares the destructor
        // a second attempt.
        if (error.isLostConnection()) handle_ = 0;
        throw error;
    }
    handle_ = 0;
}

// ---------------------------------------------------------------------------------------------

namespace {

// One open BLOB. Whatever leaves the scope early (a failed segment, a throw
// from the caller) releases the handle: a BLOB being written is cancelled, so
// nothing half-written stays behind, and one being read is closed.
class BlobHandle {
public:
    static BlobHandle create(Transaction& transaction, ISC_QUAD& id) {
        // The object exists before the call, so the handle has an owner as soon as the client
        // fills it in. If the creation fails, the handle is still 0 and the destructor does
        // nothing.
        BlobHandle blob(true);
        StatusVector status{};
        id = ISC_QUAD{};
        isc_create_blob2(status, transaction.database().handle(), transaction.handle(),
                         &blob.handle_, &id, 0, nullptr);
        check(status);
        return blob;
    }

    static BlobHandle open(Transaction& transaction, ISC_QUAD id) {
        BlobHandle blob(false);
        StatusVector status{};
        isc_open_blob2(status, transaction.database().handle(), transaction.handle(), &blob.handle_,
                       &id, 0, nullptr);
        check(status);
        return blob;
    }

    ~BlobHandle() {
        if (handle_ == 0) return;
        StatusVector ignored{};
        if (writing_)
            isc_cancel_blob(ignored, &handle_);
        else
            isc_close_blob(ignored, &handle_);
    }
    // Taking the handle out of the source makes sure that the BLOB is released once. Assignment is
    // ruled out, as it would first have to release the BLOB already held.
    BlobHandle(BlobHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, 0)), writing_(other.writing_) {}
    BlobHandle(const BlobHandle&) = delete;
    BlobHandle& operator=(const BlobHandle&) = delete;
    BlobHandle& operator=(BlobHandle&&) = delete;

    // Segments as large as the client's segment length allows: a configuration
    // of tens of megabytes goes over in a few hundred calls, not thousands.
    static constexpr std::size_t kMaxSegment = 65535;

    void write(std::string_view bytes) {
        StatusVector status{};
        // 150000 bytes go over as 65535, 65535 and 18930. Empty text writes no segment and leaves
        // an empty BLOB, which is not the same as NULL.
        for (std::size_t offset = 0; offset < bytes.size(); offset += kMaxSegment) {
            const std::size_t n = std::min(kMaxSegment, bytes.size() - offset);
            isc_put_segment(status, &handle_, static_cast<unsigned short>(n),
                            bytes.data() + offset);
            check(status);
        }
    }

    std::string readAll() {
        std::string content;
        // Room for the whole BLOB and one more segment at once: each segment
        // is read straight into its place, without a copy or a regrowth.
        content.reserve(totalLength() + kMaxSegment);
        StatusVector status{};
        for (;;) {
            const std::size_t at = content.size();
            // The string grows by a full segment for the client to write into, and is cut back to
            // the bytes received after the call.
            content.resize(at + kMaxSegment);
            unsigned short length = 0;
            // The result is not passed to check(), because two of the nonzero answers are normal
            // here: isc_segment and isc_segstr_eof.
            const ISC_STATUS rc =
                isc_get_segment(status, &handle_, &length, static_cast<unsigned short>(kMaxSegment),
                                content.data() + at);
            noteProgress();
            // isc_segment means that the stored segment was longer than the room given: these
            // bytes are valid and the next call brings the rest. For any other nonzero answer the
            // added room is removed entirely.
            content.resize(at + (rc == 0 || rc == isc_segment ? length : 0));
            if (rc == isc_segstr_eof) break;
            if (rc != 0 && rc != isc_segment) throwStatus(status);
        }
        return content;
    }

    /// Closes the BLOB, keeping what was written. Throws FbError.
    void close() {
        StatusVector status{};
        isc_close_blob(status, &handle_);
        // If closing fails, the handle is still set and the destructor releases it, cancelling a
        // BLOB that was being written.
        check(status);
        handle_ = 0;
    }

private:
    explicit BlobHandle(bool writing) : writing_(writing) {}

    // The BLOB's length as the server reports it; 0 when it does not say,
    // which only costs the reading a few regrowths.
    std::size_t totalLength() {
        StatusVector status{};
        const ISC_SCHAR items[] = {isc_info_blob_total_length, isc_info_end};
        ISC_SCHAR info[32] = {};
        isc_blob_info(status, &handle_, sizeof items, items, sizeof info, info);
        // A failed inquiry is not an error for the caller: the length merely sizes the reserve in
        // readAll(), which reads to the end of the BLOB in any case.
        if (status[0] == 1 && status[1] != 0) return 0;
        if (info[0] != isc_info_blob_total_length) return 0;
        // The answer is an item byte, a two-byte length and the number, lowest byte first. A
        // length field of 04 00 followed by 10 27 00 00 means 10000 bytes.
        const auto size = static_cast<short>(isc_vax_integer(info + 1, 2));
        if (size <= 0 || size > 4) return 0;
        const ISC_LONG total = isc_vax_integer(info + 3, size);
        // A length too large for a signed 32-bit number reads as negative and counts as unknown.
        return total > 0 ? static_cast<std::size_t>(total) : 0;
    }

    FbHandle handle_ = 0;
    bool writing_;
};

enum class InputKind { Unbound, Null, Text, Integer, BlobText };

// One bound parameter; `kind` says which field counts. The text is a copy, because it is not read
// until execute(), when the caller's view may be gone. blobId is filled during execute() for
// BlobText.
struct InputValue {
    InputKind kind = InputKind::Unbound;
    std::string text;
    std::int64_t integer = 0;
    ISC_QUAD blobId{};
};

}  // namespace

struct Statement::Impl {
    // Not owned. Executing the statement and reading its BLOBs go through it, so it has to outlive
    // the statement.
    Transaction* transaction;
    FbHandle handle = 0;
    int statementType = 0;
    // The entries of both areas point into the buffer and indicator vectors below, so those
    // vectors must not be resized while the pointers are in use.
    SqldaPtr in;
    SqldaPtr out;
    // bindInputs() overwrites the types in `in` at each run, so the described ones are kept here
    // for the NULL and text cases.
    std::vector<ISC_SHORT> inTypes;  // as described by the server
    std::vector<ISC_SHORT> inSubTypes;
    std::vector<ISC_SHORT> inLengths;
    std::vector<std::vector<std::int64_t>> inBuffers;
    std::vector<ISC_SHORT> inNulls;
    std::vector<InputValue> inValues;
    std::vector<std::vector<std::int64_t>> outBuffers;
    std::vector<ISC_SHORT> outNulls;
    // cursorOpen stands for a SELECT that can still deliver rows, pendingRow for a procedure's row
    // that is waiting for fetch(), and hasRow for buffers that hold a row the readers may use.
    bool cursorOpen = false;
    bool pendingRow = false;
    bool hasRow = false;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // Owns the statement handle, so that a constructor that throws half-way still frees it.
    ~Impl() {
        if (handle != 0) {
            StatusVector status{};
            // DSQL_drop gives up the prepared statement itself, whereas DSQL_close in
            // closeCursor() ends the cursor and leaves the statement ready for another run.
            isc_dsql_free_statement(status, &handle, DSQL_drop);
        }
    }

    // The entry describes the buffer of the current row, and the next fetch() overwrites that
    // buffer, so readers copy the value out.
    const XSQLVAR& column(int index) const {
        if (index < 0 || !out || index >= out->sqld) {
            throw FbError("no column " + std::to_string(index), 0);
        }
        if (!hasRow) {
            throw FbError("no current row", 0);
        }
        return out->sqlvar[index];
    }

    // Values stay bound after execute(), so a repeated run needs new bindings just for the
    // parameters that change.
    InputValue& input(int index) {
        if (index < 0 || index >= static_cast<int>(inValues.size())) {
            throw FbError("no parameter " + std::to_string(index), 0);
        }
        return inValues[static_cast<std::size_t>(index)];
    }

    void closeCursor() {
        // The flags fall before the client call, so even a failed close leaves no row readable and
        // is not attempted again.
        hasRow = false;
        pendingRow = false;
        if (cursorOpen) {
            cursorOpen = false;
            StatusVector status{};
            isc_dsql_free_statement(status, &handle, DSQL_close);
            check(status);
        }
    }

    void writeBlob(InputValue& value) {
        BlobHandle blob = BlobHandle::create(*transaction, value.blobId);
        blob.write(value.text);
        // The BLOB has to be complete before the statement uses its id. If the writing throws, the
        // handle's destructor cancels the BLOB.
        blob.close();
    }

    // Describes each parameter to the client by the type of the value bound, not by the type of
    // the column, and leaves the conversion to the server. The entries are rebuilt at each run.
    void bindInputs() {
        for (std::size_t i = 0; i < inValues.size(); ++i) {
            XSQLVAR& var = in->sqlvar[i];
            InputValue& value = inValues[i];
            var.sqlind = &inNulls[i];
            inNulls[i] = 0;
            var.sqlscale = 0;
            switch (value.kind) {
                case InputKind::Unbound:
                    // A parameter never bound stops the run before the statement is sent, instead
                    // of passing for NULL.
                    throw FbError("parameter " + std::to_string(i) + " is not bound", 0);
                case InputKind::Null:
                    // NULL goes over under the described type. The low bit declares the parameter
                    // nullable; without it the indicator of -1 would not be looked at.
                    var.sqltype = static_cast<ISC_SHORT>(inTypes[i] | 1);
                    var.sqlsubtype = inSubTypes[i];
                    var.sqllen = inLengths[i];
                    var.sqldata = reinterpret_cast<ISC_SCHAR*>(inBuffers[i].data());
                    inNulls[i] = -1;
                    break;
                case InputKind::Text:
                    // sqllen is a signed 16-bit field, so 32767 is the most it can express. Longer
                    // text has to be bound with bindBlobText().
                    if (value.text.size() > 32767) {
                        throw FbError(
                            "text parameter " + std::to_string(i) + " is longer than 32767 bytes",
                            0);
                    }
                    var.sqltype = SQL_TEXT | 1;
                    // Text keeps the character set the server described for it; other types take
                    // the bytes as NONE.
                    var.sqlsubtype =
                        ((inTypes[i] == SQL_TEXT || inTypes[i] == SQL_VARYING) ? inSubTypes[i] : 0);
                    var.sqllen = static_cast<ISC_SHORT>(value.text.size());
                    // Points into the stored string without copying it, so the string must stay
                    // unchanged until the execute call returns.
                    var.sqldata = value.text.data();
                    break;
                case InputKind::Integer:
                    var.sqltype = SQL_INT64 | 1;
                    var.sqlsubtype = 0;
                    var.sqllen = sizeof(ISC_INT64);
                    // The eight bytes fit even where the server described a SMALLINT, because
                    // allocateBuffer() returns at least one 64-bit word.
                    std::memcpy(inBuffers[i].data(), &value.integer, sizeof(ISC_INT64));
                    var.sqldata = reinterpret_cast<ISC_SCHAR*>(inBuffers[i].data());
                    break;
                case InputKind::BlobText:
                    // A new BLOB is written at each run, even when the bound text has not changed.
                    // It belongs to the statement's transaction.
                    writeBlob(value);
                    var.sqltype = SQL_BLOB | 1;
                    // Subtype 1 means text; it is used where the server did not describe the
                    // parameter as a BLOB.
                    var.sqlsubtype = inTypes[i] == SQL_BLOB ? inSubTypes[i] : 1;
                    var.sqllen = sizeof(ISC_QUAD);
                    var.sqldata = reinterpret_cast<ISC_SCHAR*>(&value.blobId);
                    break;
            }
        }
    }
};

Statement::Statement(Transaction& transaction, const std::string& sql)
    : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.transaction = &transaction;
    // The length is passed as an unsigned 16-bit number, so a longer text would be prepared cut
    // short.
    if (sql.size() > 65535) {
        throw FbError("statement is too long", 0);
    }
    StatusVector status{};
    isc_dsql_allocate_statement(status, transaction.database().handle(), &s.handle);
    check(status);

    s.out = allocateSqlda(8);
    isc_dsql_prepare(status, transaction.handle(), &s.handle,
                     static_cast<unsigned short>(sql.size()), sql.data(), kSqlDialect, s.out.get());
    check(status);
    // Eight entries are a first guess. When the query has more columns, say 12, sqld says 12 while
    // just 8 were described, so a larger area is filled by describing the prepared statement
    // again.
    if (s.out->sqld > s.out->sqln) {
        s.out = allocateSqlda(s.out->sqld);
        isc_dsql_describe(status, &s.handle, SQLDA_VERSION1, s.out.get());
        check(status);
    }
    s.outBuffers.resize(static_cast<std::size_t>(s.out->sqld));
    // The indicators get their final number here, before the loop takes their addresses; growing
    // the vector later would leave sqlind pointing at freed memory.
    s.outNulls.assign(static_cast<std::size_t>(s.out->sqld), 0);
    for (int i = 0; i < s.out->sqld; ++i) {
        XSQLVAR& var = s.out->sqlvar[i];
        auto& buffer = s.outBuffers[static_cast<std::size_t>(i)];
        buffer = allocateBuffer(var);
        var.sqldata = reinterpret_cast<ISC_SCHAR*>(buffer.data());
        var.sqltype =
            static_cast<ISC_SHORT>(var.sqltype | 1);  // always report NULL through the indicator
        var.sqlind = &s.outNulls[static_cast<std::size_t>(i)];
    }

    s.in = allocateSqlda(8);
    isc_dsql_describe_bind(status, &s.handle, SQLDA_VERSION1, s.in.get());
    check(status);
    if (s.in->sqld > s.in->sqln) {
        s.in = allocateSqlda(s.in->sqld);
        isc_dsql_describe_bind(status, &s.handle, SQLDA_VERSION1, s.in.get());
        check(status);
    }
    const auto inCount = static_cast<std::size_t>(s.in->sqld);
    s.inValues.resize(inCount);
    s.inNulls.assign(inCount, 0);
    for (std::size_t i = 0; i < inCount; ++i) {
        const XSQLVAR& var = s.in->sqlvar[i];
        // The nullable bit is stripped, so that bindInputs() can compare directly with SQL_TEXT,
        // SQL_VARYING and SQL_BLOB.
        s.inTypes.push_back(static_cast<ISC_SHORT>(var.sqltype & ~1));
        s.inSubTypes.push_back(var.sqlsubtype);
        s.inLengths.push_back(var.sqllen);
        s.inBuffers.push_back(allocateBuffer(var));
    }

    static const char request[] = {isc_info_sql_stmt_type};
    char info[16] = {};
    isc_dsql_sql_info(status, &s.handle, sizeof request, request, sizeof info, info);
    check(status);
    // execute() chooses the way of running by this type. If the answer lacks it, the type stays 0
    // and the statement is run as one that returns no rows.
    if (info[0] == isc_info_sql_stmt_type) {
        const auto length = static_cast<short>(isc_vax_integer(info + 1, 2));
        s.statementType = static_cast<int>(isc_vax_integer(info + 3, length));
    }
}

// Defined here because deleting Impl through its unique_ptr needs the complete type.
Statement::~Statement() = default;

int Statement::parameterCount() const noexcept {
    return static_cast<int>(impl_->inValues.size());
}

int Statement::columnCount() const noexcept {
    return impl_->out ? impl_->out->sqld : 0;
}

std::string Statement::columnName(int column) const {
    if (column < 0 || column >= columnCount()) {
        throw FbError("no column " + std::to_string(column), 0);
    }
    const XSQLVAR& var = impl_->out->sqlvar[column];
    // The alias is the name given with AS, or the column's own name without one. It carries no
    // terminating zero, so its length has to be used.
    return std::string(var.aliasname,
                       static_cast<std::size_t>(std::max<ISC_SHORT>(var.aliasname_length, 0)));
}

bool Statement::isBlobColumn(int column) const {
    if (column < 0 || column >= columnCount()) {
        throw FbError("no column " + std::to_string(column), 0);
    }
    return (impl_->out->sqlvar[column].sqltype & ~1) == SQL_BLOB;
}

void Statement::bindNull(int index) {
    impl_->input(index).kind = InputKind::Null;
}

void Statement::bindText(int index, std::string_view text) {
    InputValue& value = impl_->input(index);
    value.kind = InputKind::Text;
    value.text.assign(text.data(), text.size());
}

void Statement::bindInteger(int index, std::int64_t integer) {
    InputValue& value = impl_->input(index);
    value.kind = InputKind::Integer;
    value.integer = integer;
}

void Statement::bindBlobText(int index, std::string_view text) {
    InputValue& value = impl_->input(index);
    value.kind = InputKind::BlobText;
    value.text.assign(text.data(), text.size());
}

void Statement::execute() {
    Impl& s = *impl_;
    // A cursor left open by the previous run has to be closed before the statement can be executed
    // again. This also discards the old row, so nothing stale can be read if the new run fails.
    s.closeCursor();
    s.bindInputs();
    const XSQLDA* in = s.inValues.empty() ? nullptr : s.in.get();
    StatusVector status{};
    // A SELECT merely opens a cursor here; its rows arrive one at a time through fetch().
    if (s.statementType == isc_info_sql_stmt_select ||
        s.statementType == isc_info_sql_stmt_select_for_upd) {
        isc_dsql_execute(status, s.transaction->handle(), &s.handle, SQLDA_VERSION1, in);
        check(status);
        s.cursorOpen = true;
    } else if (s.statementType == isc_info_sql_stmt_exec_procedure && s.out->sqld > 0) {
        // A procedure with results delivers its single row together with the execution, straight
        // into the output buffers. INSERT ... RETURNING is reported under the same type and takes
        // this path too.
        isc_dsql_execute2(status, s.transaction->handle(), &s.handle, SQLDA_VERSION1, in,
                          s.out.get());
        check(status);
        s.pendingRow = true;
    } else {
        isc_dsql_execute2(status, s.transaction->handle(), &s.handle, SQLDA_VERSION1, in, nullptr);
        check(status);
    }
}

bool Statement::fetch() {
    Impl& s = *impl_;
    // The row is already in the buffers and is handed out once. The next call finds no open cursor
    // and returns false.
    if (s.pendingRow) {
        s.pendingRow = false;
        s.hasRow = true;
        return true;
    }
    // Cleared before the client call, so a fetch that fails leaves no row that could be read half
    // overwritten.
    s.hasRow = false;
    if (!s.cursorOpen) {
        return false;
    }
    StatusVector status{};
    const ISC_STATUS rc = isc_dsql_fetch(status, &s.handle, SQLDA_VERSION1, s.out.get());
    noteProgress();
    // 100 is the client's answer for no more rows. The cursor is closed at once, and further calls
    // return false without reaching the server. This path never gets to check(), hence the
    // separate tick above.
    if (rc == 100) {
        s.closeCursor();
        return false;
    }
    check(status);
    s.hasRow = true;
    return true;
}

void Statement::close() {
    impl_->closeCursor();
}

bool Statement::isNull(int column) const {
    const XSQLVAR& var = impl_->column(column);
    return *var.sqlind < 0;
}

std::string Statement::text(int column) const {
    const XSQLVAR& var = impl_->column(column);
    // NULL reads as empty text here; isNull() tells it from a string that is really empty.
    if (*var.sqlind < 0) {
        return {};
    }
    switch (var.sqltype & ~1) {
        case SQL_TEXT:
            // A CHAR value comes padded with blanks to its full length, and they are kept: AB in a
            // CHAR(5) column gives five bytes.
            return std::string(var.sqldata, static_cast<std::size_t>(var.sqllen));
        case SQL_VARYING: {
            ISC_USHORT length;
            std::memcpy(&length, var.sqldata, sizeof length);
            return std::string(var.sqldata + sizeof length, length);
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            // NUMERIC and DECIMAL columns arrive as integers with a negative scale: 1250 with
            // scale -2 gives "12.50", with its trailing zero.
            return scaledText(readInteger(var), var.sqlscale);
        case SQL_FLOAT: {
            float v;
            std::memcpy(&v, var.sqldata, sizeof v);
            char buffer[64];
            // Nine significant digits are enough to get the same float back from the text; a
            // double, further down, needs 17.
            std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(v));
            return buffer;
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double v;
            std::memcpy(&v, var.sqldata, sizeof v);
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.17g", v);
            return buffer;
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP stamp;
            std::memcpy(&stamp, var.sqldata, sizeof stamp);
            struct tm parts {};
            isc_decode_timestamp(&stamp, &parts);
            char buffer[64];
            // The decoded structure counts years from 1900 and months from 0. Fractions of a
            // second are left out.
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d",
                          parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                          parts.tm_min, parts.tm_sec);
            return buffer;
        }
        default:
            // BLOB columns end here, among others: their buffer holds an id and not the content,
            // which blobText() fetches.
            throw FbError("column " + std::to_string(column) + " cannot be read as text", 0);
    }
}

std::int64_t Statement::integer(int column) const {
    const XSQLVAR& var = impl_->column(column);
    if (*var.sqlind < 0) {
        // NULL has no number to stand for it, so it is an error here; optionalInteger() is the way
        // to read a column that may be NULL.
        throw FbError("column " + std::to_string(column) + " is NULL", 0);
    }
    const int type = var.sqltype & ~1;
    if (type == SQL_DOUBLE || type == SQL_D_FLOAT) {
        double v;
        std::memcpy(&v, var.sqldata, sizeof v);
        // Rounds to the nearest integer, with halves going away from zero: 2.5 gives 3 and -2.5
        // gives -3.
        return static_cast<std::int64_t>(std::llround(v));
    }
    if (type == SQL_FLOAT) {
        float v;
        std::memcpy(&v, var.sqldata, sizeof v);
        return static_cast<std::int64_t>(std::llround(v));
    }
    std::int64_t value = readInteger(var);
    for (int i = 0; i < var.sqlscale; ++i) {
        value *= 10;
    }
    // Scaled integers are cut towards zero and not rounded, unlike the floating-point types above:
    // 1299 with scale -2 goes to 129 and then to 12.
    for (int i = 0; i > var.sqlscale; --i) {
        value /= 10;
    }
    return value;
}

std::optional<std::int64_t> Statement::optionalInteger(int column) const {
    // Keeps NULL apart from 0. The test needs a current row, so before the first fetch() this
    // throws instead of returning nothing.
    if (isNull(column)) {
        return std::nullopt;
    }
    return integer(column);
}

std::string Statement::blobText(int column) {
    const XSQLVAR& var = impl_->column(column);
    if (*var.sqlind < 0) {
        return {};
    }
    if ((var.sqltype & ~1) != SQL_BLOB) {
        throw FbError("column " + std::to_string(column) + " is not a BLOB", 0);
    }
    ISC_QUAD id;
    // The row holds the eight-byte id of the BLOB. The content is fetched by a separate open
    // within the statement's own transaction.
    std::memcpy(&id, var.sqldata, sizeof id);
    BlobHandle blob = BlobHandle::open(*impl_->transaction, id);
    std::string content = blob.readAll();
    // Closed explicitly so that a failure is reported; the destructor, which covers a read that
    // throws, would ignore it.
    blob.close();
    return content;
}

std::optional<std::string> Statement::optionalBlobText(int column) {
    // Lets the caller tell NULL from an empty BLOB, which blobText() both returns as empty text.
    if (isNull(column)) {
        return std::nullopt;
    }
    return blobText(column);
}

std::optional<std::string> ConnectNameProblem(std::string_view what, std::string_view name) {
    const std::size_t at = firstNonUtf8(name);
    if (at == std::string_view::npos) return std::nullopt;
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X",
                  static_cast<unsigned>(static_cast<unsigned char>(name[at])));
    // The position counts bytes from 1, not characters: in a text of a, b and the byte C1 it names
    // 0xC1 at position 3.
    return std::string(what) + " не является текстом UTF-8: байт " + byte + " в позиции " +
           std::to_string(at + 1) +
           " не входит ни в один символ UTF-8, а сервер БД принимает имена только в UTF-8";
}

// Scopes may nest: the inner counter takes over and the outer one returns afterwards. A scope
// therefore has to end on the thread that opened it, in reverse order of opening, and its counter
// has to live at least as long.
CallProgressScope::CallProgressScope(std::atomic<std::uint64_t>& counter) noexcept
    : previous_(t_progress) {
    t_progress = &counter;
}

CallProgressScope::~CallProgressScope() {
    t_progress = previous_;
}

// Prepares and runs a statement once, without parameters; one that has them fails as unbound. Rows
// are discarded, and the commit is left to the caller.
void ExecuteStatement(Transaction& transaction, const std::string& sql) {
    Statement statement(transaction, sql);
    statement.execute();
    statement.close();
}

}  // namespace ats::db
