#pragma once

#include <QString>
#include <functional>
#include <string>

namespace ats::gui {

class Prompts;

/// What the database panel needs of the window that holds it. The window
/// owns the configuration and how it is loaded and saved; the panel owns the
/// session, the stores with their question, and calls back here where its
/// commands meet the configuration.
class DbPanelHost {
public:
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
    /// The text stored under the identifier (CP1251) in the connected
    /// database was loaded: it becomes the window's configuration.
    virtual void LoadedFromDb(const std::string& identifier, const std::string& text) = 0;
    /// "Сохранить" by identifier: the window's own save, into the identifier
    /// (CP1251, as it left the box), which comes back to SaveToDb.
    virtual void SaveUnderIdentifier(const std::string& identifier) = 0;
    /// The note on stores the exchange has not taken yet; empty: none.
    virtual void ShowApplyNote(const QString& note) = 0;
    /// A kept version's text (CP1251), titled, is compared with the
    /// window's configuration in the comparison beside the pages.
    virtual void CompareWithVersion(const QString& title, std::string text) = 0;
    /// Two kept versions' texts are compared with each other there, A the older.
    virtual void CompareVersions(const QString& titleA, std::string a, const QString& titleB,
                                 std::string b) = 0;
    /// A kept version's text becomes the window's configuration under the
    /// identifier, changed: a save stores it as a new version.
    virtual void OpenedVersion(const std::string& identifier, const std::string& text) = 0;

protected:
    ~DbPanelHost() = default;
};

}  // namespace ats::gui
