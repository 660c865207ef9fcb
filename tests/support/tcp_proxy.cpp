/*
 * Relays TCP connections between a loopback port and a target, using one background thread that
 * alone owns the socket pairs. The public methods only set atomic flags, and some then write a
 * byte to the wake pipe so that a waiting poll returns early. The loop acts on the flags, not on
 * which byte arrived. Each round rebuilds the poll list from the current pairs, then handles a
 * wake, one new connection, or pending data, in that order.
 */
#include "support/tcp_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace ats::test {

TcpProxy::TcpProxy(const std::string& targetHost, int targetPort)
    : host_(targetHost), targetPort_(targetPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    addr.sin_port = 0;
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0)
        throw std::runtime_error("proxy cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe(wake_) != 0) throw std::runtime_error("proxy pipe failed");
    // Started last, because run() uses the listener and the wake pipe at once.
    thread_ = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy() {
    // Set before the wake byte, so the loop sees it when poll returns; the join must come before
    // the descriptors are closed.
    stop_ = true;
    if (::write(wake_[1], "x", 1) < 0) {
    }
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void TcpProxy::cut() {
    // The proxy thread clears this flag only after closing the pairs, so it also serves as the
    // acknowledgement awaited below.
    cut_ = true;
    if (::write(wake_[1], "c", 1) < 0) {
    }
    // Wait until the proxy thread has dropped the connections.
    while (cut_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void TcpProxy::freeze() {
    frozen_ = true;
    if (::write(wake_[1], "f", 1) < 0) {
    }
}

void TcpProxy::thaw() {
    frozen_ = false;
    if (::write(wake_[1], "t", 1) < 0) {
    }
}

void TcpProxy::run() {
    struct Pair {
        int a, b;
    };
    std::vector<Pair> pairs;
    auto closeAll = [&] {
        for (auto& p : pairs) {
            ::shutdown(p.a, SHUT_RDWR);
            ::shutdown(p.b, SHUT_RDWR);
            ::close(p.a);
            ::close(p.b);
        }
        pairs.clear();
    };
    while (!stop_) {
        // Frozen, only the wake is watched: what arrives waits in the system.
        const short watched = frozen_ ? 0 : POLLIN;
        // Slot 0 is the listener and slot 1 the wake pipe; pair i takes slots 2 + 2i and 3 + 2i,
        // so pair 1 is at 4 and 5.
        std::vector<pollfd> fds = {{listener_, watched, 0}, {wake_[0], POLLIN, 0}};
        for (auto& p : pairs) {
            fds.push_back({p.a, watched, 0});
            fds.push_back({p.b, watched, 0});
        }
        if (::poll(fds.data(), fds.size(), 1000) < 0) continue;
        // Handled before the frozen check, so cut() and thaw() also work while forwarding is
        // stopped.
        if (fds[1].revents & POLLIN) {
            char buf[16];
            if (::read(wake_[0], buf, sizeof buf) < 0) {
            }
            if (cut_) {
                closeAll();
                cut_ = false;
            }
            continue;
        }
        // poll reports hang-ups and errors even with no events requested; without this check a
        // frozen proxy would still act on them.
        if (frozen_) continue;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_port = htons(static_cast<std::uint16_t>(targetPort_));
                ::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr);
                if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                    pairs.push_back({client, server});
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            // A pair just added has no slots in this round's fds, so the loop must poll again
            // before indexing by pair.
            continue;
        }
        std::vector<Pair> keep;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const pollfd& fa = fds[2 + 2 * i];
            const pollfd& fb = fds[3 + 2 * i];
            bool alive = true;
            // Client to target first, then target to client; once one direction fails, the other
            // is skipped.
            for (const auto& [from, to] : {std::pair{fa, pairs[i].b}, std::pair{fb, pairs[i].a}}) {
                if (!alive || !(from.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[65536];
                const ssize_t got = ::read(from.fd, buf, sizeof buf);
                // End of stream or an error on either side closes the whole pair.
                if (got <= 0) {
                    alive = false;
                    break;
                }
                // Only data from the target is delayed. The sleep holds up the single thread, so
                // with 50 ms, three pieces ready in one round take at least 150 ms, even on
                // different connections.
                if (from.fd == pairs[i].b && delayMs_ > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_.load()));
                ssize_t off = 0;
                // write may accept only part of the piece, so off tracks what has been passed on.
                while (off < got) {
                    const ssize_t put = ::write(to, buf + off, static_cast<std::size_t>(got - off));
                    if (put <= 0) {
                        alive = false;
                        break;
                    }
                    off += put;
                }
            }
            if (alive) {
                keep.push_back(pairs[i]);
            } else {
                ::close(pairs[i].a);
                ::close(pairs[i].b);
            }
        }
        pairs.swap(keep);
    }
    closeAll();
}

}  // namespace ats::test
