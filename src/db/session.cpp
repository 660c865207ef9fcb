#include "db/session.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "config/cp1251.h"
#include "log/ulog.h"

namespace ats::db {

namespace {

// How long a cancelled call may take to return before the link under it is
// closed: a server that answers at all takes a cancel within milliseconds.
constexpr std::chrono::milliseconds kAbortAfter{200};
// How often the bound on calls is looked at.
constexpr std::chrono::milliseconds kWatchSlice{25};

}  // namespace

std::string CallTimedOutMessage(std::chrono::milliseconds bound) {
    const long long seconds = (bound.count() + 999) / 1000;
    return "Сервер БД не ответил за " + std::to_string(seconds) + " с: вызов прерван.";
}

// One operation of the session that calls the client: while any runs, the
// bound on calls is kept, and the calls returning on this thread count as
// progress.
class DbSession::Busy {
public:
    explicit Busy(DbSession& session) : session_(session), progress_(session.progress_) {
        std::lock_guard guard(session_.watchLock_);
        if (session_.busy_++ == 0) {
            session_.busySince_ = Clock::now();
            session_.timedOut_ = false;
        }
    }
    ~Busy() {
        std::lock_guard guard(session_.watchLock_);
        --session_.busy_;
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    DbSession& session_;
    CallProgressScope progress_;
};

DbSession::DbSession() = default;

DbSession::~DbSession() {
    // The window fires no handler while it is being destroyed.
    afterDisconnect_ = nullptr;
    // Closing calls the server too: the bound still holds over it.
    disconnect();
    {
        std::lock_guard guard(watchLock_);
        stopWatch_ = true;
    }
    watchWake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
}

void DbSession::setCallTimeout(std::chrono::milliseconds bound) {
    {
        std::lock_guard guard(watchLock_);
        callTimeout_ = std::max(bound, std::chrono::milliseconds::zero());
    }
    if (bound.count() > 0) startWatch();
}

void DbSession::setDeadline(std::optional<Clock::time_point> deadline) {
    {
        std::lock_guard guard(watchLock_);
        deadline_ = deadline;
        timedOut_ = false;
    }
    if (deadline) startWatch();
}

void DbSession::startWatch() {
    std::lock_guard guard(watchLock_);
    if (!watcher_.joinable()) watcher_ = std::thread([this] { watch(); });
}

void DbSession::watch() {
    std::unique_lock lock(watchLock_);
    std::uint64_t seen = progress_.load();
    Clock::time_point seenAt = Clock::now();
    enum class Step { None, Cancelled, Aborted } step = Step::None;
    Clock::time_point cancelledAt;
    while (!stopWatch_) {
        watchWake_.wait_for(lock, kWatchSlice);
        if (stopWatch_) break;
        const Clock::time_point now = Clock::now();
        const std::uint64_t count = progress_.load();
        if (busy_ == 0 || count != seen) {
            seen = count;
            seenAt = now;
            step = Step::None;
            if (busy_ == 0) continue;
        }
        seenAt = std::max(seenAt, busySince_);
        const bool expired = deadline_ ? now >= *deadline_
                                       : callTimeout_.count() > 0 && now - seenAt >= callTimeout_;
        if (!expired) continue;
        // Decided under the lock, done without it: cancel and abort take the
        // lock of the attachment, which the owner's thread holds while it
        // replaces the attachment.
        if (step == Step::None) {
            step = Step::Cancelled;
            cancelledAt = now;
            timedOut_ = true;
            lock.unlock();
            cancel();
            lock.lock();
        } else if (step == Step::Cancelled && now - cancelledAt >= kAbortAfter) {
            step = Step::Aborted;
            lock.unlock();
            abort();
            lock.lock();
        }
    }
}

bool DbSession::connected() const noexcept {
    return database_ && database_->attached();
}

bool DbSession::inTransaction() const noexcept {
    return transaction_ && transaction_->active();
}

void DbSession::requireConnection() const {
    if (!connected()) throw FbError("Нет подключения к БД", 0);
}

void DbSession::connect(const std::string& name, const std::string& user,
                        const std::string& password) {
    disconnect();
    timedOut_ = false;
    name_ = name;
    activity_ = true;
    auto attached =
        std::make_unique<Database>(Database::attach(name, user, password, connectTimeout_));
    {
        std::lock_guard guard(cancelLock_);
        database_ = std::move(attached);
    }
    if (afterConnect_) afterConnect_();
}

void DbSession::create(const std::string& name, const std::string& user,
                       const std::string& password) {
    disconnect();
    name_ = name;
    activity_ = true;
    auto created = std::make_unique<Database>(Database::create(name, user, password));
    {
        std::lock_guard guard(cancelLock_);
        database_ = std::move(created);
    }
}

void DbSession::disconnect() noexcept {
    if (!database_) return;
    Busy busy(*this);
    if (transaction_ && transaction_->active()) {
        try {
            transaction_->commit();
        } catch (...) {
            // Closing goes on whatever the commit says: the connection is going away.
        }
    }
    transaction_.reset();
    autoStarted_ = false;
    try {
        database_->detach();
    } catch (...) {
    }
    {
        std::lock_guard guard(cancelLock_);
        database_.reset();
    }
    runAfterDisconnect();
}

void DbSession::cancel() noexcept {
    std::lock_guard guard(cancelLock_);
    if (database_) database_->cancel();
}

void DbSession::abort() noexcept {
    {
        std::lock_guard guard(watchLock_);
        if (busy_ == 0) return;
    }
    std::lock_guard guard(cancelLock_);
    if (database_) database_->abort();
}

void DbSession::closeLost() noexcept {
    // The link is gone: nothing can be committed; drop the handles quietly.
    transaction_.reset();
    autoStarted_ = false;
    {
        std::lock_guard guard(cancelLock_);
        database_.reset();
    }
    runAfterDisconnect();
}

void DbSession::runAfterDisconnect() noexcept {
    if (!afterDisconnect_) return;
    // Called from paths that must not throw: whatever the handler raises is
    // logged and goes no further, the connection being closed either way.
    try {
        afterDisconnect_();
    } catch (const std::exception& e) {
        log::LogMessage(cp1251::FromUtf8ForLog(
            std::string("Ошибка обработчика отключения от БД: ") + e.what()));
    } catch (...) {
        log::LogMessage(cp1251::FromUtf8ForLog("Ошибка обработчика отключения от БД"));
    }
}

void DbSession::fail(const FbError& failure) {
    // A call the bound ended says so first; the client's own words follow.
    std::optional<std::chrono::milliseconds> bound;
    {
        std::lock_guard guard(watchLock_);
        if (timedOut_ && !deadline_) bound = callTimeout_;
    }
    const FbError error = bound ? FbError(CallTimedOutMessage(*bound) + "\r\n" + failure.what(),
                                          failure.code(), failure.codes(), failure.systemError())
                                : failure;
    if (error.isLostConnection()) {
        closeLost();
    } else {
        // A failed statement ends as a successful one does: an auto-started
        // transaction is committed retaining, not left open until the next.
        try {
            finishStatement();
        } catch (const FbError& e) {
            if (e.isLostConnection()) closeLost();
        }
    }
    throw error;
}

Transaction& DbSession::ensureTransaction() {
    requireConnection();
    if (!inTransaction()) {
        // Also replaces a transaction object that has already ended. The mark set below is what
        // lets finishStatement commit on the caller's behalf.
        transaction_ = std::make_unique<Transaction>(*database_);
        autoStarted_ = true;
    }
    return *transaction_;
}

void DbSession::finishStatement() {
    // An explicitly started transaction is left alone until its owner ends it. The retaining
    // commit keeps an auto-started one active, so the next statement reuses it with the mark still
    // set.
    if (autoStarted_ && inTransaction()) transaction_->commitRetaining();
}

void DbSession::startTransaction(int lockWaitSeconds) {
    activity_ = true;
    Busy busy(*this);
    requireConnection();
    try {
        transaction_ = lockWaitSeconds > 0
                           ? std::make_unique<Transaction>(*database_, lockWaitSeconds)
                           : std::make_unique<Transaction>(*database_);
        autoStarted_ = false;
    } catch (const FbError& e) {
        fail(e);
    }
}

void DbSession::commit() {
    activity_ = true;
    Busy busy(*this);
    if (!inTransaction()) return;
    try {
        transaction_->commit();
    } catch (const FbError& e) {
        fail(e);
    }
    transaction_.reset();
    autoStarted_ = false;
}

void DbSession::commitRetaining() {
    activity_ = true;
    Busy busy(*this);
    if (!inTransaction()) return;
    try {
        transaction_->commitRetaining();
    } catch (const FbError& e) {
        fail(e);
    }
}

void DbSession::rollback() {
    activity_ = true;
    Busy busy(*this);
    if (!inTransaction()) return;
    try {
        transaction_->rollback();
    } catch (const FbError& e) {
        transaction_.reset();
        autoStarted_ = false;
        fail(e);
    }
    transaction_.reset();
    autoStarted_ = false;
}

void DbSession::query(const std::string& sql, const Binder& bind, const RowHandler& onRow) {
    activity_ = true;
    Busy busy(*this);
    try {
        Transaction& tr = ensureTransaction();
        {
            Statement st(tr, sql);
            if (bind) bind(st);
            st.execute();
            if (st.columnCount() > 0) {
                while (st.fetch())
                    if (onRow) onRow(st);
            }
            st.close();
        }
        finishStatement();
    } catch (const FbError& e) {
        fail(e);
    }
}

void DbSession::execute(const std::string& sql) {
    activity_ = true;
    Busy busy(*this);
    try {
        Transaction& tr = ensureTransaction();
        ExecuteStatement(tr, sql);
        finishStatement();
    } catch (const FbError& e) {
        fail(e);
    }
}

bool DbSession::takeActivity() noexcept {
    return std::exchange(activity_, false);
}

void DbSession::idleTick() noexcept {
    if (!connected()) return;
    // Taking the mark also clears it. After a single query the first tick finds the mark and keeps
    // the connection; a second tick with no call in between closes it.
    if (!takeActivity()) disconnect();
}

}  // namespace ats::db
