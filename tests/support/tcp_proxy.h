#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ats::test {

/// A forwarding proxy on 127.0.0.1 that a test owns: connections to port()
/// go on to the target; cut() drops every open connection at once, as a
/// broken network link would; freeze() stops forwarding, as a server that
/// no longer answers (stopped by SIGSTOP) would look; delayReplies() makes
/// it a slow one. Stops with its owner.
class TcpProxy {
public:
    TcpProxy(const std::string& targetHost, int targetPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    int port() const { return port_; }
    /// Closes every forwarded connection; new ones are still accepted.
    void cut();
    /// Forwards nothing more, in either direction, and takes no new
    /// connection (the system still queues them), until thaw().
    void freeze();
    void thaw();
    /// Holds each piece the target sends back for `milliseconds` before
    /// passing it on (0: at once).
    void delayReplies(int milliseconds) { delayMs_ = milliseconds; }

private:
    void run();

    std::string host_;
    int targetPort_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::atomic<bool> cut_{false};
    std::atomic<bool> frozen_{false};
    std::atomic<int> delayMs_{0};
    std::thread thread_;
};

}  // namespace ats::test
