#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/opened_configuration.h"
#include "dbgui/stored_text_guard.h"
#include "gui/text_hash.h"

// A save must not silently overwrite what somebody else wrote since the
// window read it: the file on disk, or the text stored under an office
// identifier. The window remembers the file it read or wrote, and before
// writing over it again asks when that changed meanwhile; the database
// panel does the same for the stored texts (StoredTextGuard).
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

/// What the saves compare with: the file and the stored texts as the window
/// last read or wrote them (the file's guard and the panel's together).
struct GuardBase {
    struct File {
        std::string path;  ///< the system's bytes
        /// Nothing: the file was gone, or could not be read.
        std::optional<FileStamp> stamp;
        bool operator==(const File&) const = default;
    };
    std::optional<File> file;
    /// TextHash of the text under (connect string, identifier).
    StoredTexts stored;
    bool operator==(const GuardBase&) const = default;
};

class SaveGuards {
public:
    /// Remembers the file (a system path) as it is now, replacing the one
    /// remembered before; a file that cannot be read is remembered as gone.
    void RememberFile(const std::string& path);
    /// The same with the file's stamp already taken (FileStamp::Of).
    void RememberFile(const std::string& path, std::optional<FileStamp> stamp);

    /// True when the save of `config` over `path` may go on. Only a save over
    /// the file the configuration is named by, and only the remembered file,
    /// is guarded (another name saves as always): when it changed on disk or was
    /// removed, asks "Файл «…» изменён на диске после открытия. Перезаписать?"
    /// with Да / Нет / Сравнить… (the differences from the file on disk to
    /// `text`, then the question again); for a removed file "Файл «…» удалён
    /// с диска после открытия. Сохранить?", and Сравнить… says it is gone.
    /// `text` makes what the save would write; it is called only for the question.
    /// `stampOf` takes the file's stamp as it is now (FileStamp::Of when
    /// not given): the window reads the file beside itself.
    bool ConfirmFileOverwrite(
        const OpenedConfiguration& config, const std::string& path,
        const std::function<std::string()>& text, Prompts& prompts,
        const std::function<std::optional<FileStamp>(const std::string&)>& stampOf = {});

    /// The file remembered now; nothing when none is.
    const std::optional<GuardBase::File>& file() const { return file_; }
    /// Replaces the file remembered: the saves compare with `file` from now
    /// on, as they did in the window that recorded it.
    void Seed(std::optional<GuardBase::File> file) { file_ = std::move(file); }

private:
    std::optional<GuardBase::File> file_;
};

}  // namespace ats::gui
