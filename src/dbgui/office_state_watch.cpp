/*
 * Reads identifier states on a detached thread and delivers them to the owner's thread. Start
 * launches a Worker loop, Refresh raises a flag and wakes it, and each successful read is queued
 * back as an event. Stop raises the other flag, cancels the session and waits a bounded time for
 * the thread to end. The worker's lock guards both flags and the owner pointer.
 */
#include "dbgui/office_state_watch.h"

#include <QMetaObject>
#include <QPointer>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "db/session.h"
#include "dbgui/db_call.h"

namespace ats::gui {

// Shared between the watch and its thread, which may outlive the watch while
// a server keeps a read waiting.
struct OfficeStateWatch::Worker {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    bool asked = false;
    std::unique_ptr<db::DbSession> session;
    std::string name, user, password;
    int connectTimeout = 0;
    QPointer<OfficeStateWatch> owner;
    std::promise<void> done;

    void run() {
        std::unique_lock guard(lock);
        for (;;) {
            // Testing the flags rather than the wake itself keeps a Refresh that came before this
            // wait.
            wake.wait(guard, [this] { return stop || asked; });
            if (stop) break;
            // Cleared before the read, so three Refresh calls during it cause one more read, not
            // three.
            asked = false;
            // Released for the read, or Refresh and Stop would block on the server.
            guard.unlock();
            std::optional<std::vector<db::IdentifierState>> states;
            try {
                if (!session->connected()) {
                    session->setConnectTimeout(connectTimeout);
                    session->connect(name, user, password);
                }
                states = db::OfficeStore(*session).listStates();
            } catch (const std::exception&) {
                // Nothing to show this time; the next read connects afresh.
                session->disconnect();
            }
            guard.lock();
            // Stop clears the owner together with this flag, so past this check the owner is still
            // set.
            if (stop) break;
            if (states) {
                QMetaObject::invokeMethod(
                    owner.data(),
                    [owner = owner, read = std::move(*states)] {
                        // Runs later from the event queue, when the watch may already be stopped
                        // or destroyed.
                        if (owner && owner->Watching() && owner->onStates) owner->onStates(read);
                    },
                    Qt::QueuedConnection);
            }
        }
        guard.unlock();
        session->disconnect();
        // Comes after the disconnect, so Stop's wait covers closing the connection too.
        done.set_value();
    }
};

OfficeStateWatch::OfficeStateWatch(SessionMaker makeSession, QObject* parent) : QObject(parent) {
    makeSession_ = std::move(makeSession);
}

OfficeStateWatch::~OfficeStateWatch() {
    Stop();
}

void OfficeStateWatch::Start(const std::string& name, const std::string& user,
                             const std::string& password, int connectTimeoutSeconds) {
    Stop();
    auto worker = std::make_shared<Worker>();
    worker->session = makeSession_();
    worker->name = name;
    worker->user = user;
    worker->password = password;
    worker->connectTimeout = connectTimeoutSeconds;
    worker->owner = this;
    worker_ = worker;
    finished_ = worker->done.get_future();
    std::thread([worker] { worker->run(); }).detach();
}

void OfficeStateWatch::Stop() {
    if (!worker_) return;
    {
        std::lock_guard guard(worker_->lock);
        worker_->stop = true;
        worker_->owner = nullptr;
    }
    // A read waiting on the server is called off, and the connection closes
    // before the window goes on, unless the server does not even answer that.
    worker_->session->cancel();
    worker_->wake.notify_all();
    worker_.reset();
    if (finished_.valid()) finished_.wait_for(std::chrono::milliseconds(kDbCancelGraceMs));
    // This future comes from a promise, not std::async, so dropping it unfinished does not block.
    finished_ = {};
}

void OfficeStateWatch::Refresh() {
    if (!worker_) return;
    {
        std::lock_guard guard(worker_->lock);
        worker_->asked = true;
    }
    worker_->wake.notify_all();
}

bool OfficeStateWatch::Watching() const {
    return worker_ != nullptr;
}

}  // namespace ats::gui
