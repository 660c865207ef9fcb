#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ats::db {
class DbSession;
}

namespace ats::gui {

class Prompts;

/// What the database panel needs of the window that holds it. The window
/// owns the configuration and how it is loaded and saved; the panel owns the
/// session and calls back here where its commands meet the configuration.
class DbPanelHost {
public:
    /// Runs each database call: off the GUI thread, its own frame out of
    /// reach once the call is abandoned (so `call` owns what it uses).
    using RunDb = std::function<void(std::function<void()>)>;

    /// The message boxes and dialogs of the window.
    virtual Prompts& prompts() = 0;
    /// Runs an event handler under the general error report.
    virtual void Guarded(const std::function<void()>& handler) = 0;
    /// A database call is about to start. A server may hang, or take the
    /// engine in this process down with it: unsaved work is copied first.
    virtual void BeforeDbCall() = 0;
    /// The connection, or the identifier a save would go to, changed.
    virtual void DbTargetChanged() = 0;
    /// The connect string of the database the window's configuration came
    /// from or was stored into last; empty for a file's or a new one.
    virtual std::string ConfigDatabase() const = 0;
    /// "Загрузить" was asked for: commits the edit being made and asks about
    /// unsaved changes. True: the configuration may be replaced.
    virtual bool MayReplaceConfiguration() = 0;
    /// The text stored under the identifier (CP1251) in that database was
    /// loaded: it becomes the window's configuration.
    virtual void LoadedFromDb(const std::string& database, const std::string& identifier,
                              const std::string& text) = 0;
    /// "Сохранить" by identifier: the window's own save, into the identifier
    /// (the box's text as a system name).
    virtual void SaveUnderIdentifier(const std::string& identifier) = 0;
    /// Stores the text under the identifier unless that would silently
    /// overwrite what was stored there since the configuration was read;
    /// asks then. True when stored. Errors of the database pass to the caller.
    /// The text is shared with the calls that store it, never copied.
    virtual bool StoreGuarded(db::DbSession& session, const RunDb& runDb,
                              const std::string& database, const std::string& identifier,
                              std::shared_ptr<const std::string> text) = 0;
    /// The note on stores the exchange has not taken yet; empty: none.
    virtual void ShowApplyNote(const QString& note) = 0;

protected:
    ~DbPanelHost() = default;
};

}  // namespace ats::gui
