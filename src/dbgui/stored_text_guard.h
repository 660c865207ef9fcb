#pragma once

#include <QByteArray>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "db/store_note.h"

namespace ats::db {
class DbSession;
}  // namespace ats::db

// A store must not silently overwrite what another administrator stored
// under the identifier since the configuration was read: the panel remembers
// the texts it loaded or stored, and before storing over one asks when it
// changed meanwhile.
namespace ats::gui {

class Prompts;

/// TextHash of the text stored under (connect string, identifier), as the
/// configuration in the window was loaded from it or stored into it.
using StoredTexts = std::map<std::pair<std::string, std::string>, QByteArray>;

class StoredTextGuard {
public:
    /// Forgets every stored text remembered: another configuration is in the
    /// window, which came from none of them.
    void ForgetStored();

    /// Remembers the text as what is stored under the identifier (CP1251) in
    /// that database (its connect string), as the window loaded or stored it.
    void RememberStored(const std::string& database, const std::string& identifier,
                        std::string_view text);

    /// Stores the text under the identifier (CP1251). The text stored now is
    /// first compared, in the transaction of the store that holds the row,
    /// with what the configuration came from: the text remembered for that
    /// identifier of that database, or else nothing at all. When it differs
    /// (and is not `text` itself) asks, for a remembered identifier,
    /// "Настройки «ИД» в БД изменены после загрузки. Перезаписать?", for
    /// another "В БД под идентификатором «ИД» хранится другая конфигурация.
    /// Перезаписать?", with Да / Нет / Сравнить… (the differences from the
    /// stored text to `text`, then the question again). No row lock
    /// is held while the question is open: Да retries the store against the
    /// text just seen, and asks again should it have changed once more.
    /// True when stored (the text is remembered then), false when the
    /// administrator said no. Errors of the database pass to the caller.
    /// `runDb` runs each database call (off the GUI thread); what it runs
    /// owns what it uses, so an abandoned call never reaches this frame. The
    /// text is shared with those calls and hashed there: a configuration of
    /// megabytes is neither copied nor read on the window's thread. The
    /// version the store makes records `note`; `recorded` receives the
    /// version a store left the identifier at.
    using RunDb = std::function<void(std::function<void()>)>;
    bool Store(db::DbSession& session, const RunDb& runDb, const std::string& database,
               const std::string& identifier, std::shared_ptr<const std::string> text,
               Prompts& prompts, const db::StoreNote& note = db::NoteOfThisProcess(),
               db::StoredVersion* recorded = nullptr);

    /// What is remembered now, as a whole.
    const StoredTexts& Base() const { return stored_; }
    /// Replaces everything remembered: the stores compare with `stored` from
    /// now on, as they did in the window that recorded it.
    void Seed(StoredTexts stored) { stored_ = std::move(stored); }

private:
    StoredTexts stored_;
};

}  // namespace ats::gui
