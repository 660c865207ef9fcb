#include "gui/beside_window.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMainWindow>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QStatusBar>
#include <QWheelEvent>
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

// Input that came while the window was busy, to be given back.
struct HeldInput {
    QPointer<QObject> target;
    QEvent::Type type = QEvent::None;
    /// Makes the event again when it is given back; null: a close of the
    /// widget `target`.
    std::function<std::unique_ptr<QEvent>()> make;
    /// A press the window system followed with a double click: the window
    /// gives its widgets the double click instead.
    bool madeDoubleClick = false;
};
std::vector<HeldInput> g_held;
int g_holds = 0;

// A pointer event keeps its point in the device, which the events after it
// update: a copy taken when it came would be given back at the place of a
// later one. It is made again, from what it said, when it is given back.
std::function<std::unique_ptr<QEvent>()> remade(const QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        const auto* w = static_cast<const QWheelEvent*>(event);
        return [position = w->position(), global = w->globalPosition(), pixels = w->pixelDelta(),
                angle = w->angleDelta(), buttons = w->buttons(), modifiers = w->modifiers(),
                phase = w->phase(), inverted = w->inverted(), source = w->source(),
                device = w->pointingDevice(), time = w->timestamp()] {
            auto e = std::make_unique<QWheelEvent>(position, global, pixels, angle, buttons,
                                                   modifiers, phase, inverted, source, device);
            e->setTimestamp(time);
            return std::unique_ptr<QEvent>(std::move(e));
        };
    }
    if (const auto* m = dynamic_cast<const QMouseEvent*>(event)) {
        return [type = m->type(), position = m->position(), scene = m->scenePosition(),
                global = m->globalPosition(), button = m->button(), buttons = m->buttons(),
                modifiers = m->modifiers(), device = m->pointingDevice(), time = m->timestamp()] {
            auto e = std::make_unique<QMouseEvent>(type, position, scene, global, button, buttons,
                                                   modifiers, device);
            e->setTimestamp(time);
            return std::unique_ptr<QEvent>(std::move(e));
        };
    }
    return [copy = std::shared_ptr<const QEvent>(event->clone())] {
        return std::unique_ptr<QEvent>(copy->clone());
    };
}

// True when a modal box or dialog is open that `target` is not part of: the
// box's own rules hold for input given back as for input given now, and the
// window behind it gets none.
bool behindModalBox(QObject* target) {
    QWindow* modal = QGuiApplication::modalWindow();
    if (modal == nullptr) return false;
    QWindow* window = qobject_cast<QWindow*>(target);
    if (auto* widget = qobject_cast<QWidget*>(target)) window = widget->window()->windowHandle();
    for (QWindow* w = window; w != nullptr; w = w->transientParent())
        if (w == modal) return false;
    return true;
}

void giveBack(const HeldInput& h) {
    if (h.target.isNull() || h.madeDoubleClick || behindModalBox(h.target)) return;
    if (h.make) {
        const std::unique_ptr<QEvent> event = h.make();
        QCoreApplication::sendEvent(h.target, event.get());
    } else if (auto* widget = qobject_cast<QWidget*>(h.target.data())) {
        widget->close();
    }
}

void giveBackHeldInput() {
    if (g_holds > 0) return;
    std::vector<HeldInput> held;
    held.swap(g_held);
    // Queued, so they follow each other in the order they came, after
    // whatever the command that ended left queued; each is made and looked
    // at when its turn comes (an earlier one may have opened a box).
    for (HeldInput& h : held)
        QMetaObject::invokeMethod(
            qApp, [h = std::make_shared<HeldInput>(std::move(h))] { giveBack(*h); },
            Qt::QueuedConnection);
}

// Keeps the input to every window of the application but `allowed` (a busy
// box) while the window is busy. A key press is held before it can act as a
// shortcut (its override is taken), so it comes back whole: given back, it
// is a shortcut again if it was one.
class InputKeep : public QObject {
public:
    const QWidget* allowed = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ShortcutOverride:
                if (isAllowed(watched)) return false;
                event->accept();
                return true;
            case QEvent::Shortcut:
                return !isAllowed(watched);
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
                if (isAllowed(watched)) return false;
                if (event->type() == QEvent::MouseButtonDblClick && !g_held.empty() &&
                    g_held.back().target == watched &&
                    g_held.back().type == QEvent::MouseButtonPress)
                    g_held.back().madeDoubleClick = true;
                g_held.push_back({watched, event->type(), remade(event)});
                return true;
            case QEvent::Close:
                if (isAllowed(watched)) return false;
                // The window closes once the work (a save) has finished.
                if (qobject_cast<QWindow*>(watched) != nullptr)
                    g_held.push_back({watched, event->type(), remade(event)});
                else if (auto* widget = qobject_cast<QWidget*>(watched);
                         widget && widget->isWindow())
                    g_held.push_back({watched, event->type(), nullptr});
                else
                    return false;
                event->ignore();
                return true;
            default:
                return false;
        }
    }

private:
    // Input from the window system reaches the box's window (a QWindow, no
    // widget) before the box's widgets, and Esc reaches the box's shortcut
    // object: all of them belong to the box.
    bool isAllowed(const QObject* target) const {
        if (allowed == nullptr) return false;
        if (const auto* window = qobject_cast<const QWindow*>(target))
            return window == allowed->window()->windowHandle();
        for (const QObject* o = target; o != nullptr; o = o->parent())
            if (o == allowed) return true;
        return false;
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
    if (--g_commandDepth == 0) giveBackHeldInput();
}

struct InputHold::Keep : InputKeep {};

InputHold::InputHold(const QWidget* allowed) : keep_(std::make_unique<Keep>()) {
    keep_->allowed = allowed;
    qApp->installEventFilter(keep_.get());
    ++g_holds;
}

InputHold::~InputHold() {
    qApp->removeEventFilter(keep_.get());
    --g_holds;
    if (g_commandDepth == 0) giveBackHeldInput();
}

void InputHold::allow(const QWidget* allowed) {
    keep_->allowed = allowed;
}

void InputHold::Drop() {
    g_held.clear();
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

    std::optional<InputHold> hold(std::in_place);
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
    if (status) status->clearMessage();
    if (over) {
        if (ownCursor)
            over->setCursor(*ownCursor);
        else
            over->unsetCursor();
    }
    hold.reset();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace ats::gui
