#include "gui/beside_window.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMainWindow>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QStatusBar>
#include <QWindow>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ats::gui {
namespace {

std::atomic<bool> g_running{false};
int g_commandDepth = 0;
std::function<void()> g_probe;

// Input that came while work ran beside the window, to be given back.
struct HeldInput {
    QPointer<QObject> target;
    std::unique_ptr<QEvent> event;  ///< null: a close of the widget `target`
};
std::vector<HeldInput> g_held;

void giveBackHeldInput() {
    std::vector<HeldInput> held;
    held.swap(g_held);
    // Posted, so they follow each other in the order they came, after
    // whatever the command that ended left queued.
    for (HeldInput& h : held) {
        if (h.target.isNull()) continue;
        if (h.event)
            QCoreApplication::postEvent(h.target, h.event.release());
        else if (auto* widget = qobject_cast<QWidget*>(h.target.data()))
            QMetaObject::invokeMethod(widget, &QWidget::close, Qt::QueuedConnection);
    }
}

// Keeps the input to every window of the application while work runs. A key
// press is held before it can act as a shortcut (its override is taken), so
// it comes back whole: given back, it is a shortcut again if it was one.
class InputKeep : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ShortcutOverride:
                event->accept();
                return true;
            case QEvent::Shortcut:
                return true;
            case QEvent::MouseMove:
                // A drag would act on a press the widget never saw.
                if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) return false;
                [[fallthrough]];
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
                g_held.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
                return true;
            case QEvent::Close:
                // The window closes once the work (a save) has finished.
                if (qobject_cast<QWindow*>(watched) != nullptr)
                    g_held.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
                else if (auto* widget = qobject_cast<QWidget*>(watched);
                         widget && widget->isWindow())
                    g_held.push_back({watched, nullptr});
                else
                    return false;
                event->ignore();
                return true;
            default:
                return false;
        }
    }
};

// The thread that frees what the window hands it, started with the first.
// It ends with the program, after whatever it was given is freed.
class Freer {
public:
    ~Freer() {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    void drop(std::shared_ptr<void> garbage) {
        {
            std::lock_guard guard(lock_);
            if (!thread_.joinable() && !noThread_) {
                try {
                    thread_ = std::thread([this] { run(); });
                } catch (const std::system_error&) {
                    noThread_ = true;
                }
            }
            if (!noThread_) queue_.push_back(std::move(garbage));
        }
        if (garbage) {
            garbage.reset();
            return;
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;
            std::deque<std::shared_ptr<void>> batch;
            batch.swap(queue_);
            guard.unlock();
            batch.clear();
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<void>> queue_;
    bool stop_ = false;
    bool noThread_ = false;
    std::thread thread_;
};

}  // namespace

void FreeBesideWindowHeld(std::shared_ptr<void> garbage) {
    static Freer freer;
    freer.drop(std::move(garbage));
}

bool BesideWindowRunning() {
    return g_running;
}

WindowCommand::WindowCommand() {
    ++g_commandDepth;
}

WindowCommand::~WindowCommand() {
    if (--g_commandDepth == 0 && !g_running) giveBackHeldInput();
}

void SetBesideWindowProbe(std::function<void()> probe) {
    g_probe = std::move(probe);
}

void RunBesideWindowVoid(QWidget* busyOver, const QString& what,
                         const std::function<void()>& work) {
    if (g_running.exchange(true)) {
        work();
        return;
    }
    struct Running {
        ~Running() { g_running = false; }
    } running;

    std::mutex lock;
    bool done = false;
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker;
    try {
        worker = std::thread([&] {
            std::exception_ptr caught;
            try {
                work();
            } catch (...) {
                caught = std::current_exception();
            }
            std::lock_guard guard(lock);
            done = true;
            failure = caught;
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the work runs here, as it always could.
        work();
        return;
    }

    InputKeep keep;
    qApp->installEventFilter(&keep);
    QPointer<QWidget> over = busyOver;
    QPointer<QStatusBar> status;
    std::optional<QCursor> ownCursor;
    if (over) {
        if (over->testAttribute(Qt::WA_SetCursor)) ownCursor = over->cursor();
        over->setCursor(Qt::BusyCursor);
        if (auto* main = qobject_cast<QMainWindow*>(over->window())) {
            status = main->statusBar();
            status->showMessage(what);
        }
    }
    if (g_probe) g_probe();
    for (;;) {
        {
            std::lock_guard guard(lock);
            if (done) break;
        }
        loop.exec();
    }
    worker.join();
    qApp->removeEventFilter(&keep);
    if (status) status->clearMessage();
    if (over) {
        if (ownCursor)
            over->setCursor(*ownCursor);
        else
            over->unsetCursor();
    }
    if (g_commandDepth == 0) giveBackHeldInput();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace ats::gui
