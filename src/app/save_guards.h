#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ats::db {
class DbSession;
}  // namespace ats::db

// A save must not silently overwrite what somebody else wrote since the
// window read it: the file on disk, or the text stored under an office
// identifier. The window remembers what it read or wrote, and before writing
// over it again asks when that changed meanwhile.
namespace ats::gui {

class Prompts;

/// What a file looked like: identity, size, modification time and a hash of
/// its bytes.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    QByteArray hash;

    /// The file as it is now; nothing when it does not exist or cannot be read.
    /// `see`, when given, is shown the file's bytes piece by piece as they
    /// are read for the hash.
    static std::optional<FileStamp> Of(const std::string& path,
                                       const std::function<void(std::string_view)>& see = {});
    bool operator==(const FileStamp& other) const;
};

/// A hash of a text, enough to tell whether it changed.
QByteArray TextHash(std::string_view text);

/// What the saves compare with: the file and the stored texts as the window
/// last read or wrote them.
struct GuardBase {
    struct File {
        std::string path;  ///< the system's bytes
        /// Nothing: the file was gone, or could not be read.
        std::optional<FileStamp> stamp;
        bool operator==(const File&) const = default;
    };
    std::optional<File> file;
    /// TextHash of the text under (connect string, identifier).
    std::map<std::pair<std::string, std::string>, QByteArray> stored;
    bool operator==(const GuardBase&) const = default;
};

class SaveGuards {
public:
    /// Remembers the file (a system path) as it is now, replacing the one
    /// remembered before; a file that cannot be read is remembered as gone.
    void RememberFile(const std::string& path);
    /// The same with the file's stamp already taken (FileStamp::Of).
    void RememberFile(const std::string& path, std::optional<FileStamp> stamp);

    /// True when the save over `path` may go on. Only the remembered file is
    /// guarded (another name saves as always): when it changed on disk or was
    /// removed, asks "Файл «…» изменён на диске после открытия. Перезаписать?"
    /// with Да / Нет / Сравнить… (the differences from the file on disk to
    /// `text`, then the question again); for a removed file "Файл «…» удалён
    /// с диска после открытия. Сохранить?", and Сравнить… says it is gone.
    /// `text` makes what the save would write; it is called only for the question.
    bool ConfirmFileOverwrite(const std::string& path, const std::function<std::string()>& text,
                              Prompts& prompts);

    /// Forgets every stored text remembered: another configuration is in the
    /// window, which came from none of them.
    void ForgetStored();

    /// Remembers the text as what is stored under the identifier in that
    /// database (its connect string), as the window loaded or stored it.
    void RememberStored(const std::string& database, const std::string& identifier,
                        std::string_view text);

    /// Stores the text under the identifier. The text stored now is first
    /// compared, in the transaction of the store that holds the row, with
    /// what the configuration came from: the text remembered for that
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
    /// megabytes is neither copied nor read on the window's thread.
    using RunDb = std::function<void(std::function<void()>)>;
    bool Store(db::DbSession& session, const RunDb& runDb, const std::string& database,
               const std::string& identifier, std::shared_ptr<const std::string> text,
               Prompts& prompts);

    /// What is remembered now, as a whole.
    const GuardBase& Base() const { return base_; }
    /// Replaces everything remembered: the saves compare with `base` from now
    /// on, as they did in the window that recorded it.
    void Seed(GuardBase base) { base_ = std::move(base); }

private:
    GuardBase base_;
};

}  // namespace ats::gui
