#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "db/firebird.h"

namespace ats::db {

/// The program's one session with a settings database: a connection, its
/// transaction and the statements run over them, with the transaction policy
/// the rest of the program relies on:
///  1. a statement run while no transaction is active starts one (auto-started);
///  2. when its result set is closed, an auto-started transaction commits
///     retaining, so the work is durable and the transaction stays for the next;
///  3. closing the connection commits an active transaction;
///  4. explicit start, commit and rollback (the update run) end the
///     auto-started mark with the transaction.
/// A client call that reports a lost server link closes the connection at
/// once (the after-disconnect handler runs) before the error travels on.
class DbSession {
public:
    using Handler = std::function<void()>;
    using Binder = std::function<void(Statement&)>;
    using RowHandler = std::function<void(Statement&)>;

    DbSession();
    ~DbSession();
    DbSession(const DbSession&) = delete;
    DbSession& operator=(const DbSession&) = delete;

    /// Runs after every successful attach (not after a creation) and after
    /// every close of the connection, whatever closed it. What it throws is
    /// logged and swallowed: a close cannot fail.
    void setAfterConnect(Handler handler) { afterConnect_ = std::move(handler); }
    void setAfterDisconnect(Handler handler) { afterDisconnect_ = std::move(handler); }

    /// The database name of the last connect or creation.
    const std::string& databaseName() const { return name_; }

    /// Attaches with the user, the password and lc_ctype WIN1251, closing an
    /// attached connection first. Parameters are built afresh each time.
    /// Throws FbError; the after-connect handler runs on success.
    void connect(const std::string& name, const std::string& user, const std::string& password);

    /// Bounds the wait for a server in later connects (seconds; 0: the
    /// client's default).
    void setConnectTimeout(int seconds) noexcept { connectTimeout_ = seconds; }

    /// Cancels the call running on the connection, from another thread: it
    /// fails with the server's "cancelled" error. Does nothing between calls
    /// or while an attach is still under way.
    void cancel() noexcept;

    /// Ends the connection under a call that is still running, from another
    /// thread, without asking the server: the call fails as over a lost link
    /// (and the session closes). For a server that does not answer, and so
    /// never takes a cancel. Does nothing between calls.
    void abort() noexcept;

    using Clock = std::chrono::steady_clock;

    /// Bounds every later client call of the session but the attach (which
    /// the connect time-out bounds): a call during which no client call has
    /// returned for `bound` is cancelled, and ended by abort() when it has
    /// not returned shortly after; its operation then fails with
    /// CallTimedOutMessage's sentence first. A long run of calls that each
    /// return (an update's statements, a large text's segments) is never cut
    /// short. Zero: no bound (the default).
    void setCallTimeout(std::chrono::milliseconds bound);

    /// Until cleared (nothing), every client call is bounded by `deadline`
    /// instead of the call time-out: one still running then is cancelled
    /// and ended as above, and so is any call made after it. For waits whose
    /// own length is their bound.
    void setDeadline(std::optional<Clock::time_point> deadline);

    /// True when the bound cancelled a call since the last connect or
    /// setDeadline: the error of that call came from it.
    bool callTimedOut() const noexcept { return timedOut_; }

    /// Creates a dialect-1 database (page size 4096, WIN1251) by
    /// execute-immediate, closing an attached connection first; the new
    /// database stays attached, without the after-connect handler. Throws FbError.
    void create(const std::string& name, const std::string& user, const std::string& password);

    /// Closes the connection: an active transaction is committed, errors of
    /// the close are ignored, and the after-disconnect handler runs. Nothing
    /// happens when not attached.
    void disconnect() noexcept;

    bool connected() const noexcept;

    /// Transaction control for the update run. A transaction started with
    /// `lockWaitSeconds` above 0 waits that long for a lock another
    /// attachment holds instead of failing at once.
    bool inTransaction() const noexcept;
    void startTransaction(int lockWaitSeconds = 0);
    void commit();
    void commitRetaining();
    void rollback();

    /// Prepares `sql`, binds through `bind` (may be empty), executes and
    /// hands every result row to `onRow` (may be empty); then closes the
    /// result, which commits retaining an auto-started transaction.
    void query(const std::string& sql, const Binder& bind = {}, const RowHandler& onRow = {});

    /// Executes a statement without result set and without parameters, the
    /// text going to the server verbatim. An auto-started transaction is
    /// committed retaining afterwards, as for a closed result.
    void execute(const std::string& sql);

    /// True when a client call was made since the previous call of this
    /// function. The idle time-out closes a session that has none.
    bool takeActivity() noexcept;

    /// The idle check at the end of each period: closes the connection when
    /// no call was made on it during the period.
    void idleTick() noexcept;

private:
    class Busy;
    void watch();
    void startWatch();
    Transaction& ensureTransaction();
    void finishStatement();
    [[noreturn]] void fail(const FbError& error);
    void closeLost() noexcept;
    void runAfterDisconnect() noexcept;
    void requireConnection() const;

    std::string name_;
    std::unique_ptr<Database> database_;
    std::unique_ptr<Transaction> transaction_;
    bool autoStarted_ = false;
    bool activity_ = false;
    Handler afterConnect_;
    Handler afterDisconnect_;
    int connectTimeout_ = 0;
    // Held while database_ changes and while a cancel from another thread
    // reaches it, so a cancel never meets a freed attachment.
    mutable std::mutex cancelLock_;

    // The bound on calls, kept by a thread of the session's own (started
    // with the first bound). Operations that call the client count how deep
    // they are nested (busy_) and every returned call counts into progress_.
    std::atomic<std::uint64_t> progress_{0};
    std::atomic<bool> timedOut_{false};
    std::mutex watchLock_;
    std::condition_variable watchWake_;
    int busy_ = 0;
    Clock::time_point busySince_;
    std::chrono::milliseconds callTimeout_{0};
    std::optional<Clock::time_point> deadline_;
    bool stopWatch_ = false;
    std::thread watcher_;
};

/// What a call that the call time-out cancelled is reported with (UTF-8).
std::string CallTimedOutMessage(std::chrono::milliseconds bound);

}  // namespace ats::db
