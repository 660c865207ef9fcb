#include "dbgui/stored_text_guard.h"

#include <optional>

#include "db/office_store.h"
#include "db/session.h"
#include "gui/config_checks.h"
#include "gui/prompts.h"
#include "gui/text_codec.h"
#include "gui/text_hash.h"

namespace ats::gui {
namespace {

std::optional<QByteArray> hashOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return TextHash(*text);
}

}  // namespace

void StoredTextGuard::RememberStored(const std::string& database, const std::string& identifier,
                                     std::string_view text) {
    stored_[{database, identifier}] = TextHash(text);
}

bool StoredTextGuard::Store(db::DbSession& session, const RunDb& runDb, const std::string& database,
                            const std::string& identifier, std::shared_ptr<const std::string> text,
                            Prompts& prompts, const db::StoreNote& note,
                            db::StoredVersion* recorded) {
    // The configuration came from (or was stored as) the text remembered under
    // the identifier; anything else found there belongs to somebody else.
    const auto remembered = stored_.find({database, identifier});
    const bool cameFrom = remembered != stored_.end();
    std::optional<QByteArray> expected;
    if (cameFrom) expected = remembered->second;
    // Shared with the calls, which may outlive this frame when abandoned.
    auto ours = std::make_shared<QByteArray>();
    const QString id = ToQt(identifier);
    for (;;) {
        auto seen = std::make_shared<std::optional<std::string>>();
        auto stored = std::make_shared<bool>(false);
        auto version = std::make_shared<db::StoredVersion>();
        runDb([&session, identifier, text, expected, ours, seen, stored, note, version] {
            if (ours->isEmpty()) *ours = TextHash(*text);
            db::OfficeStore store(session);
            const db::ConditionalStore outcome = store.conditionalStore(
                identifier, *text,
                [&](const std::optional<std::string>& now) {
                    *seen = now;
                    // The very text being stored replaces nothing.
                    const std::optional<QByteArray> found = hashOf(now);
                    return found == expected || found == *ours;
                },
                note, *version);
            *stored = outcome == db::ConditionalStore::Stored;
            // Another administrator's store met this one at the row: what the
            // question compares with is what is stored now, whether or not
            // the check got to read it.
            if (outcome == db::ConditionalStore::Conflict) *seen = store.peek(identifier);
        });
        if (*stored) {
            stored_[{database, identifier}] = *ours;
            if (recorded != nullptr) *recorded = *version;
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
        if (!AskOverwrite(prompts, QString::fromUtf8("Сохранение настроек"), question,
                          QString::fromUtf8("Настройки «%1» в БД → сохраняемые настройки").arg(id),
                          *seen, *text))
            return false;
        expected = hashOf(*seen);
    }
}

void StoredTextGuard::ForgetStored() {
    stored_.clear();
}

}  // namespace ats::gui
