#pragma once

#include <QObject>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "db/office_store.h"

namespace ats::db {
class DbSession;
}

namespace ats::gui {

/// Reads, beside the window, whether the exchange has taken what is stored
/// under each office identifier. It has a connection of its own, made with
/// the window's connect parameters, so a read never waits for the window's
/// calls nor makes the window wait: no busy box, nothing held. Reads are
/// asked for (Refresh) and their answers come back on the window's thread;
/// a failed read answers nothing, and the next one connects again.
class OfficeStateWatch : public QObject {
public:
    using SessionMaker = std::function<std::unique_ptr<db::DbSession>()>;

    OfficeStateWatch(SessionMaker makeSession, QObject* parent);
    /// Stops; a read still waiting on a server is left to end by itself.
    ~OfficeStateWatch() override;

    /// Watches the database with these parameters (the system's names).
    void Start(const std::string& name, const std::string& user, const std::string& password,
               int connectTimeoutSeconds);
    /// Stops watching; answers still on their way are dropped.
    void Stop();
    /// Asks for a read of every transit identifier's state; reads asked for
    /// while one runs are one read.
    void Refresh();
    bool Watching() const;

    /// The states read, on the window's thread.
    std::function<void(const std::vector<db::IdentifierState>&)> onStates;

private:
    struct Worker;
    SessionMaker makeSession_;
    std::shared_ptr<Worker> worker_;
    std::future<void> finished_;
};

}  // namespace ats::gui
