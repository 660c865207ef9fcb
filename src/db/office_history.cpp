#include "db/office_history.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "config/cp1251.h"
#include "db/firebird.h"
#include "db/office_store.h"
#include "db/session.h"
#include "db/sha256.h"

namespace ats::db {

namespace {

// Reads of the current text compare it with its newest version in one
// statement, but under read committed the engine may take the row before a
// store commits and the version after: a mismatch counts as damage only when
// a second read finds the same version mismatched.
constexpr int kCheckedReadAttempts = 3;

// "2026-12-31 14:05:00" (the session's text of a timestamp) as ISO 8601.
std::string isoTime(std::string text) {
    if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
    return text;
}

std::optional<std::string> optionalText(const Statement& st, int column) {
    if (st.isNull(column)) return std::nullopt;
    return st.text(column);
}

// The engine's checksum as the whole number it is. The engine's hash keeps
// its top bits clear, so the double it comes as in dialect 1 holds it
// whole within the range of an integer.
std::optional<std::string> checksumText(const Statement& st, int column) {
    if (st.isNull(column)) return std::nullopt;
    return std::to_string(st.integer(column));
}

void requireReadable(std::string_view identifier) {
    if (const auto problem = ReadIdentifierProblem(identifier))
        throw std::invalid_argument(*problem);
}

// A checksum column of a checked read: 1 the engine's hash and the size
// match, 0 they do not, NULL nothing to compare (no version, or no checksum
// recorded). The hash comes as a double in dialect 1, whose rounding hides a
// change near the end of the text; this program's strong hash catches that
// for its own stores, the size a text cut short or grown for any.
enum class EngineCheck { Unchecked, Matches, Differs };

EngineCheck engineCheck(const Statement& st, int column) {
    const std::optional<std::int64_t> value = st.optionalInteger(column);
    if (!value) return EngineCheck::Unchecked;
    return *value != 0 ? EngineCheck::Matches : EngineCheck::Differs;
}

// Whether the bytes match both recorded sums: the engine's (compared by the
// engine in the same statement) and this program's strong one, when it
// stored the version.
bool matches(EngineCheck engine, const std::optional<std::string>& strongHash,
             std::string_view text) {
    if (engine == EngineCheck::Differs) return false;
    return !strongHash || *strongHash == Sha256Hex(text);
}

std::string quoted(std::string_view identifier) {
    return "\"" + cp1251::ToUtf8(identifier) + "\"";
}

// The part of a prune's statements that keeps a version whatever the rule:
// the newest, the one the exchange took last, those a waiting apply names.
constexpr char kPrunable[] =
    " FROM TB_OFFICE_VERSIONS v WHERE v.PKEY = ?"
    " AND v.VERSIONNO < (SELECT MAX(n.VERSIONNO) FROM TB_OFFICE_VERSIONS n WHERE n.PKEY = v.PKEY)"
    " AND v.VERSIONNO IS DISTINCT FROM (SELECT MAX(t.VERSIONNO) FROM TB_OFFICE_VERSIONS t"
    "   WHERE t.PKEY = v.PKEY AND t.APPLIED_AT IS NOT NULL)"
    " AND NOT EXISTS (SELECT 1 FROM TB_APPLY_OFFICES o JOIN TB_APPLIES a"
    "   ON a.APPLY_ID = o.APPLY_ID WHERE a.STATE = 'waiting' AND o.PKEY = v.PKEY"
    "   AND (o.VERSION_BEFORE = v.VERSIONNO OR o.VERSION_AFTER = v.VERSIONNO))";

}  // namespace

std::string DamagedTextMessage(std::string_view utf8Identifier, int number) {
    return "Текст настроек \"" + std::string(utf8Identifier) + "\" (версия " +
           std::to_string(number) +
           "), выданный БД, не совпадает с контрольной суммой, записанной при его сохранении: "
           "БД повреждена. Текст не выдан; восстановите БД из резервной копии";
}

std::optional<EngineTime> ParseEngineTime(std::string_view text) {
    using namespace std::chrono;
    // The engine's resolution: ten-thousandths of a second.
    using Ticks = duration<std::int64_t, std::ratio<1, 10000>>;
    const auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
        if (at + count > text.size()) return std::nullopt;
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto y = digits(0, 4);
    const auto mo = digits(5, 2);
    const auto d = digits(8, 2);
    if (!y || !mo || !d || text[4] != '-' || text[7] != '-' || *y < 1) return std::nullopt;
    const year_month_day day{year{*y}, month{static_cast<unsigned>(*mo)},
                             std::chrono::day{static_cast<unsigned>(*d)}};
    if (!day.ok()) return std::nullopt;
    int h = 0;
    int mi = 0;
    int s = 0;
    std::string fraction;
    bool wholeSecond = false;
    if (text.size() > 10) {
        if (text[10] != 'T' && text[10] != ' ') return std::nullopt;
        const auto hh = digits(11, 2);
        const auto mm = digits(14, 2);
        if (!hh || !mm || text[13] != ':') return std::nullopt;
        h = *hh;
        mi = *mm;
        if (text.size() > 16) {
            const auto ss = digits(17, 2);
            if (text[16] != ':' || !ss) return std::nullopt;
            s = *ss;
            if (text.size() > 19) {
                if (text[19] != '.' && text[19] != ',') return std::nullopt;
                fraction = std::string(text.substr(20));
                if (fraction.empty() || fraction.size() > 4 ||
                    fraction.find_first_not_of("0123456789") != std::string::npos)
                    return std::nullopt;
            }
        }
        if (h > 23 || mi > 59 || s > 59) return std::nullopt;
        wholeSecond = fraction.empty();
    }
    fraction.resize(4, '0');
    const auto format = [](sys_time<Ticks> t) {
        const sys_days dayPart = floor<days>(t);
        const year_month_day ymd{dayPart};
        const hh_mm_ss<Ticks> clock{t - dayPart};
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02ld:%02ld:%02ld.%04ld",
                      static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                      static_cast<unsigned>(ymd.day()), static_cast<long>(clock.hours().count()),
                      static_cast<long>(clock.minutes().count()),
                      static_cast<long>(clock.seconds().count()),
                      static_cast<long>(clock.subseconds().count()));
        return std::string(buffer);
    };
    const sys_time<Ticks> at =
        sys_days{day} + hours{h} + minutes{mi} + seconds{s} + Ticks{std::stoi(fraction)};
    // A time names the moment it gives, or its whole second when it has
    // no fraction; a date names its midnight.
    return EngineTime{format(at), format(at + (wholeSecond ? Ticks{seconds{1}} : Ticks{1}))};
}

bool KeepsHistory(DbSession& session) {
    bool keeps = false;
    session.query(
        "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TB_OFFICE_VERSIONS'", {},
        [&](Statement& st) { keeps = st.integer(0) > 0; });
    return keeps;
}

std::optional<std::string> ReadCheckedText(DbSession& session, std::string_view identifier) {
    requireReadable(identifier);
    if (!KeepsHistory(session)) {
        std::optional<std::string> text;
        session.query(
            "SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY=?",
            [&](Statement& st) { st.bindText(0, identifier); },
            [&](Statement& st) { text = st.optionalBlobText(0); });
        return text;
    }
    std::optional<int> mismatched;
    for (int attempt = 0; attempt < kCheckedReadAttempts; ++attempt) {
        std::optional<std::string> text;
        std::optional<std::int64_t> number;
        EngineCheck engine = EngineCheck::Unchecked;
        std::optional<std::string> strongHash;
        session.query(
            "SELECT d.TEXTDATA, v.VERSIONNO,"
            " CASE WHEN d.TEXTDATA IS NULL OR v.CHECKSUM IS NULL THEN NULL"
            "  WHEN HASH(d.TEXTDATA) = v.CHECKSUM"
            "   AND OCTET_LENGTH(d.TEXTDATA) IS NOT DISTINCT FROM v.TEXTSIZE THEN 1 ELSE 0 END,"
            " v.STRONGHASH"
            " FROM TB_OFFICE_DATA d LEFT JOIN TB_OFFICE_VERSIONS v ON v.PKEY = d.PKEY"
            "  AND v.VERSIONNO = (SELECT MAX(w.VERSIONNO) FROM TB_OFFICE_VERSIONS w"
            "   WHERE w.PKEY = d.PKEY)"
            " WHERE d.PKEY = ?",
            [&](Statement& st) { st.bindText(0, identifier); },
            [&](Statement& st) {
                text = st.optionalBlobText(0);
                number = st.optionalInteger(1);
                engine = engineCheck(st, 2);
                strongHash = optionalText(st, 3);
            });
        // A row stored while the database kept no versions has none to
        // be held against; a row without text has nothing to check.
        if (!text || !number || matches(engine, strongHash, *text)) return text;
        const int version = static_cast<int>(*number);
        if (mismatched == version) break;
        mismatched = version;
    }
    throw DamagedText(DamagedTextMessage(cp1251::ToUtf8(identifier), *mismatched));
}

void OfficeHistory::versions(std::string_view identifier,
                             const std::function<void(OfficeVersion)>& onVersion) {
    requireReadable(identifier);
    session_.query(
        "SELECT VERSIONNO, STORED_AT, STORED_AT_UTC, DB_USER, OS_USER, COMPUTER,"
        " CLIENT_ADDRESS, CLIENT_PROCESS, MESSAGE, APPLIED_AT, TEXTSIZE, CHECKSUM, STRONGHASH,"
        " CASE WHEN TEXTDATA IS NULL THEN 1 ELSE 0 END"
        // In the order of the descending index the trigger finds the latest
        // version by: the engine walks it, and sorts nothing.
        " FROM TB_OFFICE_VERSIONS WHERE PKEY = ? ORDER BY PKEY DESC, VERSIONNO DESC",
        [&](Statement& st) { st.bindText(0, identifier); },
        [&](Statement& st) {
            OfficeVersion v;
            v.number = static_cast<int>(st.integer(0));
            v.storedAt = isoTime(st.text(1));
            if (!st.isNull(2)) v.storedAtUtc = isoTime(st.text(2));
            v.dbUser = optionalText(st, 3);
            v.osUser = optionalText(st, 4);
            v.computer = optionalText(st, 5);
            v.clientAddress = optionalText(st, 6);
            v.clientProcess = optionalText(st, 7);
            v.message = optionalText(st, 8);
            if (!st.isNull(9)) v.appliedAt = isoTime(st.text(9));
            v.size = st.optionalInteger(10).value_or(0);
            v.checksum = checksumText(st, 11);
            v.strongHash = optionalText(st, 12);
            v.deleted = st.integer(13) != 0;
            onVersion(std::move(v));
        });
}

std::vector<OfficeVersion> OfficeHistory::versions(std::string_view identifier) {
    std::vector<OfficeVersion> result;
    versions(identifier, [&](OfficeVersion v) { result.push_back(std::move(v)); });
    return result;
}

std::optional<int> OfficeHistory::latest(std::string_view identifier) {
    requireReadable(identifier);
    std::optional<int> number;
    session_.query(
        "SELECT MAX(VERSIONNO) FROM TB_OFFICE_VERSIONS WHERE PKEY = ?",
        [&](Statement& st) { st.bindText(0, identifier); },
        [&](Statement& st) {
            if (const auto n = st.optionalInteger(0)) number = static_cast<int>(*n);
        });
    return number;
}

VersionText OfficeHistory::text(std::string_view identifier, int number) {
    requireReadable(identifier);
    VersionText result;
    result.number = number;
    EngineCheck engine = EngineCheck::Unchecked;
    std::optional<std::string> strongHash;
    session_.query(
        "SELECT TEXTDATA,"
        " CASE WHEN TEXTDATA IS NULL OR CHECKSUM IS NULL THEN NULL"
        "  WHEN HASH(TEXTDATA) = CHECKSUM"
        "   AND OCTET_LENGTH(TEXTDATA) IS NOT DISTINCT FROM TEXTSIZE THEN 1 ELSE 0 END,"
        " STRONGHASH"
        " FROM TB_OFFICE_VERSIONS WHERE PKEY = ? AND VERSIONNO = ?",
        [&](Statement& st) {
            st.bindText(0, identifier);
            st.bindInteger(1, number);
        },
        [&](Statement& st) {
            std::optional<std::string> text = st.optionalBlobText(0);
            if (!text) {
                result.kind = VersionText::Kind::Deleted;
                return;
            }
            result.kind = VersionText::Kind::Text;
            result.text = std::move(*text);
            engine = engineCheck(st, 1);
            strongHash = optionalText(st, 2);
        });
    if (result.kind == VersionText::Kind::Text && !matches(engine, strongHash, result.text))
        throw DamagedText(DamagedTextMessage(cp1251::ToUtf8(identifier), number));
    return result;
}

std::optional<int> OfficeHistory::takenBy(std::string_view identifier, const EngineTime& time) {
    requireReadable(identifier);
    std::optional<int> number;
    session_.query(
        "SELECT MAX(VERSIONNO) FROM TB_OFFICE_VERSIONS"
        " WHERE PKEY = ? AND APPLIED_AT < CAST(? AS TIMESTAMP)",
        [&](Statement& st) {
            st.bindText(0, identifier);
            st.bindText(1, time.until);
        },
        [&](Statement& st) {
            if (const auto n = st.optionalInteger(0)) number = static_cast<int>(*n);
        });
    return number;
}

RestoreOutcome OfficeHistory::restore(std::string_view identifier, int number,
                                      std::optional<int> expectedLatest, const StoreNote& note,
                                      StoredVersion* recorded) {
    if (const auto problem = IdentifierProblem(identifier)) throw std::invalid_argument(*problem);
    const VersionText old = text(identifier, number);
    if (old.kind == VersionText::Kind::Missing)
        throw std::invalid_argument("Версии " + std::to_string(number) + " настроек " +
                                    quoted(identifier) + " в БД нет");
    if (old.kind == VersionText::Kind::Deleted)
        throw std::invalid_argument("Версия " + std::to_string(number) + " настроек " +
                                    quoted(identifier) +
                                    " записывает их удаление: восстанавливать нечего");
    // The store's condition runs in its transaction, with the office's row
    // held: no other store can make a version between this check and the
    // store.
    bool newer = false;
    bool same = false;
    StoredVersion version;
    const ConditionalStore outcome = OfficeStore(session_).conditionalStore(
        identifier, old.text,
        [&](const std::optional<std::string>& stored) {
            newer = latest(identifier) != expectedLatest;
            same = !newer && stored == old.text;
            return !newer && !same;
        },
        note, version);
    if (recorded != nullptr) *recorded = version;
    switch (outcome) {
        case ConditionalStore::Stored:
            return RestoreOutcome::Stored;
        case ConditionalStore::Conflict:
            return RestoreOutcome::Conflict;
        case ConditionalStore::Refused:
            break;
    }
    return newer ? RestoreOutcome::Refused : RestoreOutcome::Unchanged;
}

std::vector<PrunedOffice> OfficeHistory::prune(std::optional<std::string_view> identifier,
                                               const PruneRule& rule) {
    if (identifier) requireReadable(*identifier);
    if (rule.keep && *rule.keep < 1) throw std::invalid_argument("keep at least one version");
    if (session_.inTransaction()) session_.commit();
    session_.startTransaction();
    try {
        std::vector<std::string> offices;
        if (identifier) {
            session_.query(
                "SELECT DISTINCT PKEY FROM TB_OFFICE_VERSIONS WHERE PKEY = ?",
                [&](Statement& st) { st.bindText(0, *identifier); },
                [&](Statement& st) { offices.push_back(st.text(0)); });
        } else {
            session_.query("SELECT DISTINCT PKEY FROM TB_OFFICE_VERSIONS ORDER BY PKEY", {},
                           [&](Statement& st) { offices.push_back(st.text(0)); });
        }
        std::string condition = kPrunable;
        if (rule.keep) condition += " AND v.VERSIONNO < ?";
        if (rule.before) condition += " AND v.STORED_AT < CAST(? AS TIMESTAMP)";
        std::vector<PrunedOffice> result;
        for (const std::string& office : offices) {
            std::optional<std::int64_t> cutoff;
            if (rule.keep) {
                // The keep-th newest: those below it go.
                session_.query(
                    "SELECT FIRST 1 SKIP ? VERSIONNO FROM TB_OFFICE_VERSIONS WHERE PKEY = ?"
                    " ORDER BY VERSIONNO DESC",
                    [&](Statement& st) {
                        st.bindInteger(0, *rule.keep - 1);
                        st.bindText(1, office);
                    },
                    [&](Statement& st) { cutoff = st.integer(0); });
                if (!cutoff) continue;  // no more versions than are kept
            }
            const auto bind = [&](Statement& st) {
                int k = 0;
                st.bindText(k++, office);
                if (cutoff) st.bindInteger(k++, *cutoff);
                if (rule.before) st.bindText(k++, rule.before->from);
            };
            int removed = 0;
            session_.query("SELECT COUNT(*)" + condition, bind,
                           [&](Statement& st) { removed = static_cast<int>(st.integer(0)); });
            if (removed == 0) continue;
            session_.query("DELETE" + condition, bind);
            int left = 0;
            session_.query(
                "SELECT COUNT(*) FROM TB_OFFICE_VERSIONS WHERE PKEY = ?",
                [&](Statement& st) { st.bindText(0, office); },
                [&](Statement& st) { left = static_cast<int>(st.integer(0)); });
            result.push_back({office, removed, left});
        }
        session_.commit();
        return result;
    } catch (...) {
        if (session_.connected() && session_.inTransaction()) {
            try {
                session_.rollback();
            } catch (...) {
                // The error that brought us here is the one to report.
            }
        }
        throw;
    }
}

}  // namespace ats::db
