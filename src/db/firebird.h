#pragma once

// A small C++ layer over the Firebird C client API (libfbclient): attachment,
// transaction, statement, errors. Every handle is owned by one object and
// released by its destructor; nothing here includes ibase.h.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ats::db {

/// The client API's handle type (FB_API_HANDLE of a 64-bit build; firebird.cpp checks it against
/// ibase.h).
using FbHandle = unsigned int;

/// SQL dialect of every statement: the settings database is a dialect-1 database.
inline constexpr unsigned short kSqlDialect = 1;

/// Status codes that mean the link to the server is gone.
inline constexpr long kIscNetworkError = 335544721;
inline constexpr long kIscNetReadError = 335544726;
inline constexpr long kIscNetWriteError = 335544727;
inline constexpr long kIscLostDbConnection = 335544741;

/// Status codes that mean another transaction got to the same row first: it
/// holds the row, changed it meanwhile, or stored the same unique key.
inline constexpr long kIscDeadlock = 335544336;
inline constexpr long kIscLockConflict = 335544345;
inline constexpr long kIscNoDup = 335544349;
inline constexpr long kIscUpdateConflict = 335544451;
inline constexpr long kIscUniqueKeyViolation = 335544665;
inline constexpr long kIscConcurrentTransaction = 335544878;

/// An error reported by the client library. what() is the client's full error text
/// (every line of fb_interpret, joined with CR LF), converted from CP1251 to UTF-8; for the
/// common failures (EngineFailureSentence) a Russian sentence of what went wrong comes first,
/// on a line of its own.
class FbError : public std::runtime_error {
public:
    FbError(const std::string& message, long code, std::vector<long> codes = {},
            int systemError = 0);

    /// Primary status code, e.g. 335544344 (isc_io_error); 0 for errors raised by this layer
    /// itself.
    long code() const noexcept { return code_; }
    /// Every status code of the status vector, the primary one first.
    const std::vector<long>& codes() const noexcept { return codes_; }
    /// The system's error number the status vector carries (errno of a failed
    /// file operation; from a server, the number its text names,
    /// SystemErrorNamedBy); 0 when none.
    int systemError() const noexcept { return systemError_; }
    /// True when any code of the status vector reports a lost server link.
    bool isLostConnection() const noexcept;
    /// True when any code of the status vector reports a conflict with another transaction
    /// (a lock, update or deadlock conflict, or a duplicate unique key): nothing is wrong with
    /// the database, someone else was first.
    bool isConflict() const noexcept;

private:
    long code_;
    std::vector<long> codes_;
    int systemError_;
};

/// One attachment to a database. Movable, not copyable; the destructor detaches, ignoring errors.
class Database {
public:
    /// An object that is not attached.
    Database() = default;
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    /// Attaches to `name` (a bare path for the in-process engine, "host:path" or "host/port:path"
    /// for a server) with the user name, the password and lc_ctype WIN1251. The name, user and
    /// password are UTF-8 (the system's text), passed with isc_dpb_utf8_filename; a name or user
    /// that is not UTF-8 is refused with ConnectNameProblem's sentence before the client is asked.
    /// Throws FbError. `connectTimeout` (seconds, 0 for the client's default) bounds the wait for a
    /// server.
    static Database attach(const std::string& name, const std::string& user,
                           const std::string& password, int connectTimeout = 0);

    /// Creates a dialect-1 database by execute-immediate of BuildCreateDatabaseSql(name, user,
    /// password), all three UTF-8, and returns the attachment the creation leaves open. Throws
    /// FbError.
    static Database create(const std::string& name, const std::string& user,
                           const std::string& password);

    /// Detaches; throws FbError when the client reports a failure. After a lost server link the
    /// object counts as detached; after other failures (e.g. an active transaction) it stays
    /// attached.
    void detach();
    /// Deletes the attached database (its file) and detaches; needs the owner's or an
    /// administrator's rights. Throws FbError; the database stays attached then.
    void drop();
    bool attached() const noexcept { return handle_ != 0; }

    /// Asks the server to stop the request running on this attachment: the
    /// waiting call then fails (cancelled). Callable from another thread or a
    /// signal's watcher while the owner waits; does nothing when not attached.
    void cancel() noexcept;

    /// Ends the attachment at once without asking the server: the client
    /// closes its side of the link, and the waiting call fails as over a lost
    /// link. For a server that does not answer, and so never takes a cancel.
    /// Callable from another thread; does nothing when not attached.
    void abort() noexcept;

    /// The raw attachment handle, for the other classes of this layer.
    FbHandle* handle() noexcept { return &handle_; }

private:
    FbHandle handle_ = 0;
};

/// A transaction with read committed, record version, no wait. Started by the constructor;
/// the destructor rolls it back when it is still active (errors ignored).
class Transaction {
public:
    /// Starts a transaction on the attached database, which must outlive this object. Throws
    /// FbError.
    explicit Transaction(Database& database);
    /// The same, but a lock held by another attachment is waited for up to
    /// `lockWaitSeconds` (at least 1) before the statement fails.
    Transaction(Database& database, int lockWaitSeconds);
    /// A read-only transaction that sees the database as it was at its start
    /// (snapshot). A read-committed statement of this engine reads each row
    /// as last committed when it reaches it, so two rows changed by one
    /// commit meanwhile may be seen one before it and one after.
    struct Snapshot {};
    Transaction(Database& database, Snapshot);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    /// Commits and ends the transaction. Throws FbError.
    void commit();
    /// Commits; the transaction stays active with a fresh snapshot. Throws FbError.
    void commitRetaining();
    /// Rolls back and ends the transaction. Throws FbError.
    void rollback();
    bool active() const noexcept { return handle_ != 0; }

    Database& database() noexcept { return *database_; }
    FbHandle* handle() noexcept { return &handle_; }

private:
    Database* database_;
    FbHandle handle_ = 0;
};

/// A statement prepared in dialect 1. The text goes to the server verbatim: "?" marks the
/// input parameters (numbered from 0), nothing else is parsed (":NAME" inside procedure bodies
/// stays as it is). The database and the transaction must outlive the statement.
class Statement {
public:
    /// Prepares `sql`. Throws FbError.
    Statement(Transaction& transaction, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// Number of "?" parameters and of result columns.
    int parameterCount() const noexcept;
    int columnCount() const noexcept;
    /// Alias (or name) of result column `column`.
    std::string columnName(int column) const;
    /// True when result column `column` is a BLOB (read it with blobText()).
    bool isBlobColumn(int column) const;

    /// Binds input parameter `index` (0-based); the value stays bound until changed.
    /// Text goes as it is (CP1251 bytes); a text BLOB is written into a new BLOB at execute().
    void bindNull(int index);
    void bindText(int index, std::string_view text);
    void bindInteger(int index, std::int64_t value);
    void bindBlobText(int index, std::string_view text);

    /// Executes with the bound parameters. A SELECT opens its cursor (read it with fetch());
    /// an EXECUTE PROCEDURE with outputs makes its one row available to fetch(). Throws FbError.
    void execute();
    /// Moves to the next row; false at the end (the cursor is then closed). Throws FbError.
    bool fetch();
    /// Closes an open cursor; harmless when none is open. Throws FbError.
    void close();

    /// Values of the current row. Columns are 0-based.
    bool isNull(int column) const;
    /// Text of a text, integer, floating or date column (NULL gives ""). Text BLOBs: use
    /// blobText().
    std::string text(int column) const;
    /// Integer column (or a floating one, rounded); throws FbError for NULL or other types.
    std::int64_t integer(int column) const;
    /// Convenience: std::nullopt for NULL, else integer().
    std::optional<std::int64_t> optionalInteger(int column) const;
    /// Whole content of a BLOB column, bytes unchanged (NULL gives ""). Throws FbError.
    std::string blobText(int column);
    /// Convenience: std::nullopt for NULL, else blobText().
    std::optional<std::string> optionalBlobText(int column);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// Why a name of the system given to a connection (the connect string, the
/// user name) cannot go to the client, in Russian (UTF-8), or nothing. The
/// client takes these names as UTF-8 and refuses any other byte with an
/// English "Cannot transliterate"; this names the first such byte by its
/// value and its position (counted from 1). `what` names the value
/// ("Строка подключения к БД").
std::optional<std::string> ConnectNameProblem(std::string_view what, std::string_view name);

/// While it lives, every client call that returns on this thread counts into
/// `counter`, so that a watcher on another thread can tell a call that makes
/// no progress from a long run of calls that each return. Scopes nest; the
/// innermost counts.
class CallProgressScope {
public:
    explicit CallProgressScope(std::atomic<std::uint64_t>& counter) noexcept;
    ~CallProgressScope();
    CallProgressScope(const CallProgressScope&) = delete;
    CallProgressScope& operator=(const CallProgressScope&) = delete;

private:
    std::atomic<std::uint64_t>* previous_;
};

/// Prepares and executes one statement without parameters and without result rows,
/// inside `transaction`. Throws FbError.
void ExecuteStatement(Transaction& transaction, const std::string& sql);

}  // namespace ats::db
