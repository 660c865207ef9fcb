#include "dbgui/db_call.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "db/session.h"
#include "gui/beside_window.h"

namespace ats::gui {
namespace {

std::atomic<bool> g_running{false};
std::atomic<bool> g_abandoned{false};

}  // namespace

QString DbBusyText() {
    return QString::fromUtf8("Ожидание сервера БД…");
}

DbCallAbandoned::DbCallAbandoned()
    : std::runtime_error("Сервер БД не отвечает: операция отменена, подключение закрыто") {}

bool AnyDbCallAbandoned() {
    return g_abandoned;
}

void EndSkippingEngineShutdown(int code) {
    if (!g_abandoned) return;
    std::fflush(nullptr);
    std::_Exit(code);
}

bool DbCallRunning() {
    return g_running;
}

void RunDbCallVoid(QWidget* window, db::DbSession& session, std::function<void()> call) {
    if (g_running.exchange(true)) {
        call();
        return;
    }
    struct Running {
        ~Running() { g_running = false; }
    } running;

    // Shared with the worker, which may outlive this function when abandoned.
    struct State {
        std::mutex lock;
        bool done = false;
        std::exception_ptr failure;
        QPointer<QEventLoop> loop;
        std::function<void()> call;
    };
    auto state = std::make_shared<State>();
    state->call = std::move(call);
    QEventLoop loop;
    state->loop = &loop;
    // Held, as for work beside the window, and given back once the command
    // has ended; given up with the call when the person cancels it.
    InputHold hold;
    bool cancelled = false;
    std::thread worker([state] {
        std::exception_ptr failure;
        try {
            state->call();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard guard(state->lock);
        state->done = true;
        state->failure = failure;
        if (state->loop)
            QMetaObject::invokeMethod(state->loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    std::unique_ptr<QProgressDialog> busy;
    QTimer delay;
    delay.setSingleShot(true);
    QTimer grace;
    grace.setSingleShot(true);
    QObject::connect(&grace, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&delay, &QTimer::timeout, &loop, [&] {
        busy = std::make_unique<QProgressDialog>(DbBusyText(), QString::fromUtf8("Отмена"), 0, 0,
                                                 window);
        busy->setObjectName(QStringLiteral("dbBusy"));
        busy->setWindowTitle(QApplication::applicationName());
        busy->setWindowModality(Qt::ApplicationModal);
        busy->setMinimumDuration(0);
        busy->setAutoClose(false);
        busy->setAutoReset(false);
        hold.allow(busy.get());
        QObject::connect(busy.get(), &QProgressDialog::canceled, &loop, [&] {
            if (grace.isActive()) return;
            cancelled = true;
            busy->setLabelText(QString::fromUtf8("Отмена…"));
            // The client may wait on the server to take the cancel: never on
            // this thread. The session outlives it (an abandoned one is kept).
            std::thread([&session] { session.cancel(); }).detach();
            grace.start(kDbCancelGraceMs);
        });
        busy->show();
    });
    delay.start(kDbBusyDelayMs);
    loop.exec();
    delay.stop();
    grace.stop();
    hold.allow(nullptr);
    busy.reset();
    // What the person gave while waiting was for a wait they gave up.
    if (cancelled) InputHold::Drop();

    std::unique_lock guard(state->lock);
    state->loop = nullptr;
    if (!state->done) {
        // The server ended nothing, not even the cancel: stop waiting. The
        // worker keeps its own state and ends whenever the server lets it.
        guard.unlock();
        worker.detach();
        g_abandoned = true;
        throw DbCallAbandoned();
    }
    const std::exception_ptr failure = state->failure;
    guard.unlock();
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

void OnGuiThread(QWidget* window, const std::function<void()>& work) {
    if (QThread::currentThread() == window->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(window, work, Qt::BlockingQueuedConnection);
}

}  // namespace ats::gui
