#include "app/end_on_signal.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include "app/main_window.h"

namespace ats::gui {
namespace {

int g_signalPipe[2] = {-1, -1};

// Only what is safe in a signal handler: the signal's number goes to the
// window's thread through a socket, and errno is left as it was.
void onSignal(int sig) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void EndOnTerminationSignals(TfrmATSPellar& window, std::function<void(int)> end) {
    if (g_signalPipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window,
                     [&window, notifier, end = std::move(end)] {
                         unsigned char byte = 0;
                         if (::read(g_signalPipe[0], &byte, 1) != 1) return;
                         // One ending is enough: later signals find it under way.
                         notifier->setEnabled(false);
                         window.EndOnSignal(128 + byte, end);
                     });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

}  // namespace ats::gui
