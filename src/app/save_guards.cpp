#include "app/save_guards.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "app/config_checks.h"
#include "config/file_io.h"
#include "db/office_store.h"
#include "db/session.h"
#include "gui/prompts.h"
#include "gui/text_codec.h"

namespace ats::gui {
namespace {

/// Asks the overwrite question until it is answered Да or Нет; Сравнить…
/// shows the differences from `theirs` (nothing: gone) to `ours` first.
bool askOverwrite(Prompts& prompts, const QString& caption, const QString& question,
                  const QString& comparedText, const std::optional<std::string>& theirs,
                  std::string_view ours, const QString& gone = {}) {
    for (;;) {
        const PromptButton answer =
            prompts.message({caption, question, PromptIcon::Warning, Yes | No | Compare, No});
        if (answer == Yes) return true;
        if (answer != Compare) return false;
        // Nothing there is nothing to compare with: every line would show as added.
        if (!theirs && !gone.isEmpty()) {
            prompts.message({caption, gone, PromptIcon::Information, Ok, Ok});
            continue;
        }
        ShowDifferences(prompts, QString::fromUtf8("Различия"), comparedText,
                        theirs.value_or(std::string()), ours);
    }
}

std::optional<QByteArray> hashOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return TextHash(*text);
}

}  // namespace

namespace {

// The change check guards against another administrator's save, not against
// forgery (whoever can write the file can do worse), so a fast 128-bit hash
// serves: a cryptographic one cost more than the rest of opening the largest
// configuration.
QByteArray canonicalHash(XXH128_hash_t hash) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, hash);
    return QByteArray(reinterpret_cast<const char*>(canonical.digest), sizeof canonical.digest);
}

}  // namespace

QByteArray TextHash(std::string_view text) {
    return canonicalHash(XXH3_128bits(text.data(), text.size()));
}

std::optional<FileStamp> FileStamp::Of(const std::string& path,
                                       const std::function<void(std::string_view)>& see) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    // In pieces: the file's bytes are not needed, only their hash.
    const std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> state(XXH3_createState(),
                                                                                &XXH3_freeState);
    if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) return std::nullopt;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        XXH3_128bits_update(state.get(), buffer.data(), static_cast<std::size_t>(got));
        if (see) see(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    stamp.hash = canonicalHash(XXH3_128bits_digest(state.get()));
    return stamp;
}

bool FileStamp::operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           hash == other.hash;
}

void SaveGuards::RememberFile(const std::string& path) {
    RememberFile(path, FileStamp::Of(path));
}

void SaveGuards::RememberFile(const std::string& path, std::optional<FileStamp> stamp) {
    base_.file = GuardBase::File{path, std::move(stamp)};
}

bool SaveGuards::ConfirmFileOverwrite(const std::string& path,
                                      const std::function<std::string()>& text, Prompts& prompts) {
    if (!base_.file || base_.file->path != path) return true;
    const std::optional<FileStamp> now = FileStamp::Of(path);
    if (now && base_.file->stamp && *now == *base_.file->stamp) return true;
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
        return askOverwrite(
            prompts, QString::fromUtf8("Сохранение файла"),
            QString::fromUtf8("Файл «%1» удалён с диска после открытия. Сохранить?").arg(name), {},
            std::nullopt, {},
            QString::fromUtf8("Файла «%1» на диске больше нет: сравнивать не с чем.").arg(name));
    return askOverwrite(
        prompts, QString::fromUtf8("Сохранение файла"),
        QString::fromUtf8("Файл «%1» изменён на диске после открытия. Перезаписать?").arg(name),
        QString::fromUtf8("Файл «%1» на диске → сохраняемые настройки").arg(name), onDisk, text());
}

void SaveGuards::RememberStored(const std::string& database, const std::string& identifier,
                                std::string_view text) {
    base_.stored[{database, identifier}] = TextHash(text);
}

bool SaveGuards::Store(db::DbSession& session, const RunDb& runDb, const std::string& database,
                       const std::string& identifier, std::shared_ptr<const std::string> text,
                       Prompts& prompts) {
    // The configuration came from (or was stored as) the text remembered under
    // the identifier; anything else found there belongs to somebody else.
    const auto remembered = base_.stored.find({database, identifier});
    const bool cameFrom = remembered != base_.stored.end();
    std::optional<QByteArray> expected;
    if (cameFrom) expected = remembered->second;
    // Shared with the calls, which may outlive this frame when abandoned.
    auto ours = std::make_shared<QByteArray>();
    const QString id = ToQt(identifier);
    for (;;) {
        auto seen = std::make_shared<std::optional<std::string>>();
        auto stored = std::make_shared<bool>(false);
        runDb([&session, identifier, text, expected, ours, seen, stored] {
            if (ours->isEmpty()) *ours = TextHash(*text);
            db::OfficeStore store(session);
            const db::ConditionalStore outcome = store.conditionalStore(
                identifier, *text, [&](const std::optional<std::string>& now) {
                    *seen = now;
                    // The very text being stored replaces nothing.
                    const std::optional<QByteArray> found = hashOf(now);
                    return found == expected || found == *ours;
                });
            *stored = outcome == db::ConditionalStore::Stored;
            // Another administrator's store met this one at the row: what the
            // question compares with is what is stored now, whether or not
            // the check got to read it.
            if (outcome == db::ConditionalStore::Conflict) *seen = store.peek(identifier);
        });
        if (*stored) {
            base_.stored[{database, identifier}] = *ours;
            return true;
        }
        const QString question =
            cameFrom
                ? QString::fromUtf8("Настройки «%1» в БД изменены после загрузки. Перезаписать?")
                      .arg(id)
                : QString::fromUtf8(
                      "В БД под идентификатором «%1» хранится другая "
                      "конфигурация. Перезаписать?")
                      .arg(id);
        if (!askOverwrite(prompts, QString::fromUtf8("Сохранение настроек"), question,
                          QString::fromUtf8("Настройки «%1» в БД → сохраняемые настройки").arg(id),
                          *seen, *text))
            return false;
        expected = hashOf(*seen);
    }
}

void SaveGuards::ForgetStored() {
    base_.stored.clear();
}

}  // namespace ats::gui
