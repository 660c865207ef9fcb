/*
 * Stamps a file's identity, size, time and content hash, and asks before a save replaces a file
 * that no longer matches. RememberFile puts the path and stamp in file_, and ConfirmFileOverwrite
 * compares a fresh stamp with them. The check leaves file_ as it was, so after a write the file
 * has to be remembered again, or the next save is compared with the old stamp.
 */
#include "app/save_guards.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "config/file_io.h"
#include "gui/config_checks.h"
#include "gui/prompts.h"
#include "gui/text_codec.h"

namespace ats::gui {

std::optional<FileStamp> FileStamp::Of(const std::string& path,
                                       const std::function<void(std::string_view)>& see) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Closes the descriptor on every way out, also when `see` throws.
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asked of the open descriptor, not the path, so the identity and the bytes hashed below
    // belong to one file even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    // In pieces: the file's bytes are not needed, only their hash.
    std::optional<TextHasher> hasher = TextHasher::start();
    if (!hasher) return std::nullopt;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        // A hash of part of the file would pass for a real one, so a failed read gives no stamp at
        // all.
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        hasher->add(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        if (see) see(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    stamp.hash = hasher->hash();
    return stamp;
}

// Equal bytes are not enough: a file rewritten with the same text has a new modification time and
// counts as changed.
bool FileStamp::operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           hash == other.hash;
}

void SaveGuards::RememberFile(const std::string& path) {
    RememberFile(path, FileStamp::Of(path));
}

void SaveGuards::RememberFile(const std::string& path, std::optional<FileStamp> stamp) {
    file_ = GuardBase::File{path, std::move(stamp)};
}

bool SaveGuards::ConfirmFileOverwrite(
    const OpenedConfiguration& config, const std::string& path,
    const std::function<std::string()>& text, Prompts& prompts,
    const std::function<std::optional<FileStamp>(const std::string&)>& stampOf) {
    if (path != config.currentFile().CurrentName) return true;
    if (!file_ || file_->path != path) return true;
    const std::optional<FileStamp> now = stampOf ? stampOf(path) : FileStamp::Of(path);
    // Both stamps must exist to match. A file remembered as gone that is there now, or is still
    // gone, leads to a question.
    if (now && file_->stamp && *now == *file_->stamp) return true;
    std::optional<std::string> onDisk;
    if (now) {
        try {
            onDisk = ReadWholeFile(path);
        } catch (const std::exception&) {
            // Compared as gone: what cannot be read shows as nothing.
        }
    }
    const QString name = FromSystem(path);
    if (!now)
        return AskOverwrite(
            prompts, QString::fromUtf8("Сохранение файла"),
            QString::fromUtf8("Файл «%1» удалён с диска после открытия. Сохранить?").arg(name), {},
            std::nullopt, {},
            QString::fromUtf8("Файла «%1» на диске больше нет: сравнивать не с чем.").arg(name));
    // When the read above failed, onDisk is empty and the question is still asked.
    return AskOverwrite(
        prompts, QString::fromUtf8("Сохранение файла"),
        QString::fromUtf8("Файл «%1» изменён на диске после открытия. Перезаписать?").arg(name),
        QString::fromUtf8("Файл «%1» на диске → сохраняемые настройки").arg(name), onDisk, text());
}

}  // namespace ats::gui
