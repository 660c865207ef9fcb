/*
 * Holds one attachment with one transaction and decides when the work of a statement is committed.
 * A statement marks activity, gets a transaction from ensureTransaction, runs, and ends in
 * finishStatement; an FbError goes to fail, which ends the statement the same way or drops a lost
 * connection, then throws the error on. The attachment pointer is replaced and freed under
 * cancelLock_ because cancel may come from another thread; the transaction and the flags have no
 * lock and belong to the thread that runs the statements.
 */
#include "db/session.h"

#include <exception>
#include <utility>

#include "config/cp1251.h"
#include "log/ulog.h"

namespace ats::db {

DbSession::DbSession() = default;

DbSession::~DbSession() {
    // The window fires no handler while it is being destroyed.
    afterDisconnect_ = nullptr;
    disconnect();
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
    name_ = name;
    activity_ = true;
    // Attaching happens before the lock is taken, so a cancel in the meantime does not block: it
    // finds no database and returns. If attaching throws, the session stays disconnected, though
    // name_ already holds the new name.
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
    if (transaction_ && transaction_->active()) {
        try {
            transaction_->commit();
        } catch (...) {
            // Closing goes on whatever the commit says: the connection is going away.
        }
    }
    // The transaction is freed before the attachment it runs on, and the handler comes last, when
    // connected() is already false.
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

void DbSession::fail(const FbError& error) {
    if (error.isLostConnection()) {
        closeLost();
    } else {
        // A failed statement ends as a successful one does: an auto-started
        // transaction is committed retaining, not left open until the next.
        try {
            finishStatement();
        } catch (const FbError& e) {
            // A link lost during this commit closes the connection as well. Other errors of the
            // commit are dropped, so the caller sees the error that came first.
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

void DbSession::startTransaction() {
    activity_ = true;
    requireConnection();
    try {
        transaction_ = std::make_unique<Transaction>(*database_);
        autoStarted_ = false;
    } catch (const FbError& e) {
        fail(e);
    }
}

void DbSession::commit() {
    activity_ = true;
    if (!inTransaction()) return;
    try {
        transaction_->commit();
    } catch (const FbError& e) {
        // Since fail throws, the reset below is reached after success alone. While the link holds,
        // a failed commit leaves the transaction in place for the caller to roll back.
        fail(e);
    }
    transaction_.reset();
    autoStarted_ = false;
}

void DbSession::commitRetaining() {
    activity_ = true;
    if (!inTransaction()) return;
    try {
        transaction_->commitRetaining();
    } catch (const FbError& e) {
        fail(e);
    }
}

void DbSession::rollback() {
    activity_ = true;
    if (!inTransaction()) return;
    try {
        transaction_->rollback();
    } catch (const FbError& e) {
        // Dropped before fail is called: fail runs finishStatement, which could otherwise commit
        // the auto-started work that was meant to be rolled back.
        transaction_.reset();
        autoStarted_ = false;
        fail(e);
    }
    transaction_.reset();
    autoStarted_ = false;
}

void DbSession::query(const std::string& sql, const Binder& bind, const RowHandler& onRow) {
    activity_ = true;
    try {
        Transaction& tr = ensureTransaction();
        {
            // The inner scope destroys the statement before finishStatement commits.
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
