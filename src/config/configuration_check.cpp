#include "config/configuration_check.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

#include "config/configuration_io.h"
#include "config/cp1251.h"
#include "config/direction_fields.h"
#include "config/file_io.h"
#include "config/outgoing_mask.h"
#include "config/text_util.h"

namespace ats {
namespace {

std::string utf8(std::string_view cp1251Text) {
    return cp1251::ToUtf8(cp1251Text);
}

std::string quotedText(std::string_view cp1251Text) {
    return "«" + utf8(cp1251Text) + "»";
}

// A piece of a message: UTF-8 as it is, or CP1251 text to convert.
struct Piece {
    Piece(const char* text) : utf8(text) {}
    Piece(const std::string& text) : utf8(text) {}
    std::string_view utf8, cp1251;
};

Piece fromCp1251(std::string_view text) {
    Piece p("");
    p.cp1251 = text;
    return p;
}

std::size_t utf8Size(std::string_view cp1251Text) {
    static const auto sizes = [] {
        std::array<unsigned char, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const char32_t c = cp1251::ToUnicode(static_cast<unsigned char>(b));
            t[static_cast<std::size_t>(b)] = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
        return t;
    }();
    std::size_t n = 0;
    for (const char c : cp1251Text) n += sizes[static_cast<unsigned char>(c)];
    return n;
}

// A message made at its size at once: a piece may quote a line of megabytes,
// which is converted straight into it, never held converted beside it.
std::string joined(std::initializer_list<Piece> pieces) {
    std::size_t size = 0;
    for (const Piece& p : pieces) size += p.utf8.size() + utf8Size(p.cp1251);
    std::string out;
    out.reserve(size);
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    for (const Piece& p : pieces) {
        out.append(p.utf8);
        for (std::size_t at = 0; at < p.cp1251.size(); at += kPiece)
            out.append(utf8(p.cp1251.substr(at, kPiece)));
    }
    return out;
}

// A finding with its place in the file, for sorting into file order.
struct Placed {
    std::size_t section;
    std::ptrdiff_t line;  // -1: the section as a whole
    ConfigurationFinding finding;
};

// One Incoming_k / Outgoing_k section of the document.
struct NumberedSection {
    FindingTable table = FindingTable::None;
    int number = 0;
};

NumberedSection numberedSection(std::string_view name) {
    if (const int k = NumberOfName(name, kIncomingStem)) return {FindingTable::Incoming, k};
    if (const int k = NumberOfName(name, kOutgoingStem)) return {FindingTable::Outgoing, k};
    return {};
}

std::string_view stemOf(FindingTable table) {
    return table == FindingTable::Incoming ? kIncomingStem : kOutgoingStem;
}

// The keys reading takes from a direction section besides Masks_j, as
// indexes: the fields of the record, then "MasksCount".
template <class Rec>
int knownKeyIndex(std::string_view key) {
    int i = 0;
    for (const DirectionField<Rec>& f : FieldsOf<Rec>()) {
        if (f.type != FieldType::Lines && cp1251::EqualsNoCase(key, f.name)) return i;
        ++i;
    }
    return cp1251::EqualsNoCase(key, kMaskCountKey) ? i : -1;
}

// "В файле 3 строки комментариев: ...", in the number's grammatical form.
ConfigurationFinding commentsFinding(std::size_t n) {
    const std::size_t last = n % 10;
    const bool teens = n % 100 >= 11 && n % 100 <= 14;
    const char* lines = !teens && last == 1                ? "строка комментария"
                        : !teens && last >= 2 && last <= 4 ? "строки комментариев"
                                                           : "строк комментариев";
    ConfigurationFinding f;
    f.level = FindingLevel::Warning;
    f.kind = FindingKind::Comments;
    f.message = "В файле " + std::to_string(n) + " " + lines +
                (n == 1 ? ": формат её не хранит, при сохранении она пропадёт"
                        : ": формат их не хранит, при сохранении они пропадут");
    return f;
}

class Checker {
public:
    // Reads the document into `config`, or into tables of its own.
    Checker(const IniDocument& doc, TransitConfiguration* config) : doc_(doc) {
        if (config == nullptr) {
            owned_ = std::make_unique<TransitConfiguration>();
            config = owned_.get();
        }
        config_ = config;
        counts_ = ReadConfiguration(doc, config_->incoming, config_->outgoing, &extent_);
    }

    DirectionCounts counts() const { return counts_; }

    // Findings go to `sink` in file order as the walk meets them, so a text
    // with a million of them never holds them all.
    void run(const FindingSink& sink) {
        sink_ = &sink;
        // About the whole text, ahead of every section.
        if (const std::size_t n = doc_.commentLines()) sink(commentsFinding(n));
        locateSections();
        // What is known of the directions read before the walk (a name lost
        // on save, a repeated name) waits for its place in file order.
        checkNames(FindingTable::Incoming);
        checkNames(FindingTable::Outgoing);
        std::stable_sort(early_.begin(), early_.end(), [](const Placed& a, const Placed& b) {
            return a.section != b.section ? a.section < b.section : a.line < b.line;
        });
        walking_ = true;
        std::size_t index = 0;
        // Sections are visited by name, and only those read are walked line by
        // line: no section's lines are ever gathered.
        doc_.forEachSectionName([&](std::string_view name, bool holdsLines) {
            visitSection(index, name, holdsLines);
            flushEarly(index, std::numeric_limits<std::ptrdiff_t>::max());
            ++index;
        });
        flushEarly(std::numeric_limits<std::size_t>::max(), 0);
    }

private:
    struct ReadSection {
        std::size_t index = 0;
        std::string name;
        std::ptrdiff_t nameLine = -1;
        std::optional<std::string> nameKey;
    };

    int count(FindingTable t) const {
        return t == FindingTable::Incoming ? counts_.incoming : counts_.outgoing;
    }
    std::vector<ReadSection>& readSections(FindingTable t) {
        return t == FindingTable::Incoming ? readIncoming_ : readOutgoing_;
    }
    std::string_view directionName(FindingTable t, int slot) const {
        return t == FindingTable::Incoming ? std::string_view(config_->incoming[slot].Name)
                                           : std::string_view(config_->outgoing[slot].Name);
    }

    void add(std::size_t section, std::ptrdiff_t line, FindingLevel level, FindingKind kind,
             std::string_view sectionName, std::optional<std::string_view> key, std::string message,
             FindingTable table = FindingTable::None, int slot = 0) {
        ConfigurationFinding f;
        f.level = level;
        f.kind = kind;
        f.section = std::string(sectionName);
        if (key) f.key = std::string(*key);
        f.message = std::move(message);
        f.table = table;
        f.slot = slot;
        if (!walking_) {
            early_.push_back({section, line, std::move(f)});
            return;
        }
        // The walk meets a section's findings in line order; one found before
        // the walk at an earlier place goes first, at the same place after.
        flushEarly(section, line);
        (*sink_)(std::move(f));
    }

    // Hands on the findings found before the walk whose place comes before
    // (section, line).
    void flushEarly(std::size_t section, std::ptrdiff_t line) {
        while (nextEarly_ < early_.size()) {
            Placed& p = early_[nextEarly_];
            // At the same place the walk's finding goes first.
            if (p.section > section || (p.section == section && p.line >= line)) return;
            (*sink_)(std::move(p.finding));
            ++nextEarly_;
        }
    }

    // Which sections reading used: for each number the last section of the
    // name (lookups find the last), and the last "Common".
    void locateSections() {
        std::size_t index = 0;
        doc_.forEachSectionName([&](std::string_view name, bool) {
            const NumberedSection n = numberedSection(name);
            if (n.table != FindingTable::None && n.number <= count(n.table))
                lastOf_[key(n)] = index;
            if (cp1251::EqualsNoCase(name, kCommonSection)) common_ = index;
            ++index;
        });
        readIncoming_.resize(static_cast<std::size_t>(counts_.incoming));
        readOutgoing_.resize(static_cast<std::size_t>(counts_.outgoing));
        // The sections read, before the walk: findings about the names belong
        // to them (and to the line of the name, found when one is added).
        index = 0;
        doc_.forEachSectionName([&](std::string_view name, bool) {
            const NumberedSection n = numberedSection(name);
            const auto last = n.table != FindingTable::None ? lastOf_.find(key(n)) : lastOf_.end();
            if (last != lastOf_.end() && last->second == index) {
                ReadSection& r = readSections(n.table)[static_cast<std::size_t>(n.number - 1)];
                r.index = index;
                r.name = std::string(name);
            }
            ++index;
        });
    }

    // Finds the line of the section's name and its key as written. Only a
    // section a finding names is walked for it: most never are.
    void locateName(FindingTable t, ReadSection& r) const {
        const int nameIndex = t == FindingTable::Incoming ? knownKeyIndex<TIncomingRec>("Name")
                                                          : knownKeyIndex<TOutgoingRec>("Name");
        std::ptrdiff_t at = 0;
        doc_.forEachLine(r.name, [&](const IniLine& l) {
            const int k = !l.hasKey                     ? -1
                          : t == FindingTable::Incoming ? knownKeyIndex<TIncomingRec>(l.key)
                                                        : knownKeyIndex<TOutgoingRec>(l.key);
            if (k == nameIndex) {
                r.nameLine = at;
                r.nameKey = std::string(l.key);
            }
            ++at;
        });
    }

    static std::int64_t key(NumberedSection n) {
        return (static_cast<std::int64_t>(n.number) << 1) |
               (n.table == FindingTable::Outgoing ? 1 : 0);
    }

    void visitSection(std::size_t index, std::string_view name, bool holdsLines) {
        if (common_ && *common_ == index) checkCommon(index, name);
        const NumberedSection n = numberedSection(name);
        if (n.table == FindingTable::None) return;
        const auto last = lastOf_.find(key(n));
        if (last != lastOf_.end() && last->second == index) {
            if (n.table == FindingTable::Incoming)
                visitDirection<TIncomingRec>(index, std::string(name), n);
            else
                visitDirection<TOutgoingRec>(index, std::string(name), n);
            return;
        }
        if (!holdsLines) return;  // an empty section holds nothing to lose
        std::string why;
        if (last != lastOf_.end()) {
            why = "Повторная секция: читается последняя секция с этим именем, эта не читается";
        } else if (n.number > kMaxDirections && count(n.table) == kMaxDirections) {
            why = "Секция не читается: в таблице не больше " + std::to_string(kMaxDirections) +
                  " направлений";
        } else {
            why = "Секция не читается: чтение направлений останавливается на " +
                  std::string(stemOf(n.table)) + std::to_string(count(n.table) + 1) +
                  " (её нет или она пуста)";
        }
        add(index, -1, FindingLevel::Error, FindingKind::UnreadSection, name, std::nullopt,
            std::move(why));
    }

    template <class Rec>
    void visitDirection(std::size_t index, const std::string& name, NumberedSection n) {
        constexpr bool outgoing = std::is_same_v<Rec, TOutgoingRec>;
        const MaskExtent& extent =
            (outgoing ? extent_.outgoing
                      : extent_.incoming)[static_cast<std::size_t>(n.number - 1)];
        // The line each key is read from: the last of its key.
        std::vector<std::ptrdiff_t>& lastKnown = lastKnown_;
        lastKnown.assign(FieldsOf<Rec>().size() + 1, -1);
        // The section is walked twice (index, check) rather than held line
        // by line: it may hold a million lines. The first walk notes what
        // each line is, so the second one reads no key again.
        std::optional<std::string> masksCount;  // the last MasksCount line's value
        maskNumbers_.clear();
        knownKeys_.clear();
        doc_.forEachLine(name, [&](const IniLine& l) {
            int j = 0;
            int k = kNoKeyLine;
            if (l.hasKey) {
                j = NumberOfName(l.key, kMaskStem);
                k = j != 0 ? kUnknownKey : knownKeyIndex<Rec>(l.key);
                // Kept from the walk: a lookup would take the section apart.
                if (static_cast<std::size_t>(k) == FieldsOf<Rec>().size())
                    masksCount = std::string(l.value);
            }
            maskNumbers_.push_back(j);
            knownKeys_.push_back(static_cast<signed char>(k));
        });
        const std::size_t count = maskNumbers_.size();
        lastMask_.assign(count + 1, -1);
        for (std::size_t line = 0; line < count; ++line) {
            const auto at = static_cast<std::ptrdiff_t>(line);
            // A number above the line count cannot be taken: the taken keys
            // run from Masks_1 without a gap.
            if (const int j = maskNumbers_[line]; j != 0 && static_cast<std::size_t>(j) <= count)
                lastMask_[static_cast<std::size_t>(j)] = at;
            else if (const int k = knownKeys_[line]; k >= 0)
                lastKnown[static_cast<std::size_t>(k)] = at;
        }

        // About the section as a whole: before its lines.
        if (outgoing && extent.taken < counts_.incoming) {
            add(index, -1, FindingLevel::Warning, FindingKind::ShortTable, name, std::nullopt,
                "Строк масок " + std::to_string(extent.taken) + ", а входящих направлений " +
                    std::to_string(counts_.incoming) +
                    ": недостающим парам при показе будет разрешён маршрут «" +
                    std::string(kDefaultOutgoingMask) + "»",
                n.table, n.number);
        }
        std::size_t i = 0;
        doc_.forEachLine(name, [&](const IniLine& l) {
            const std::size_t line = i++;
            const auto at = static_cast<std::ptrdiff_t>(line);
            if (!l.hasKey) {
                add(index, at, FindingLevel::Error, FindingKind::DroppedKey, name, l.text,
                    "Строка без «=» не читается и будет удалена при сохранении", n.table, n.number);
                return;
            }
            if (const int j = maskNumbers_[line]) {
                const bool isLast = static_cast<std::size_t>(j) <= count &&
                                    lastMask_[static_cast<std::size_t>(j)] == at;
                if (isLast && j <= extent.taken) {
                    if (outgoing && !canonicalMask(l.value)) {
                        add(index, at, FindingLevel::Warning, FindingKind::NonCanonicalMask, name,
                            l.key,
                            joined({"Строка маски «", fromCp1251(l.value),
                                    "» при изменении будет записана как «",
                                    fromCp1251(FormatOutgoingMask(ParseOutgoingMask(l.value))),
                                    "»"}),
                            n.table, n.number);
                    }
                    return;
                }
                add(index, at, FindingLevel::Error, FindingKind::DroppedMask, name, l.key,
                    "Строка маски не читается (" +
                        (isLast ? maskReason(masksCount, j, extent)
                                : "повторный ключ: читается последний") +
                        ") и будет удалена при сохранении",
                    n.table, n.number);
                return;
            }
            const int k = knownKeys_[line];
            if (k >= 0 && lastKnown[static_cast<std::size_t>(k)] == at &&
                static_cast<std::size_t>(k) < FieldsOf<Rec>().size()) {
                checkNumber(index, at, name, l, FieldsOf<Rec>()[static_cast<std::size_t>(k)], n);
                return;
            }
            if (k < 0) {
                add(index, at, FindingLevel::Error, FindingKind::DroppedKey, name, l.key,
                    "Ключ не читается программой и будет удалён при сохранении", n.table, n.number);
            } else if (lastKnown[static_cast<std::size_t>(k)] != at) {
                add(index, at, FindingLevel::Error, FindingKind::DroppedKey, name, l.key,
                    "Повторный ключ: читается последний, этот будет удалён при сохранении", n.table,
                    n.number);
            }
        });
    }

    // A number that does not read (out of the 32-bit range, not a number,
    // trailing text) reads as the key's default, which a save then writes in
    // its place: the text's value is lost.
    template <class Rec>
    void checkNumber(std::size_t index, std::ptrdiff_t at, std::string_view name, const IniLine& l,
                     const DirectionField<Rec>& field, NumberedSection n) {
        if (field.type != FieldType::Integer && field.type != FieldType::Flag) return;
        if (const auto value = ParseInt32(l.value)) {
            if (field.hasRange() && (*value < field.minimum || *value > field.maximum))
                add(index, at, FindingLevel::Warning, FindingKind::OutOfRange, name, l.key,
                    utf8(l.key) + " = " + std::to_string(*value) + " вне допустимого диапазона " +
                        std::to_string(field.minimum) + ".." + std::to_string(field.maximum),
                    n.table, n.number);
            return;
        }
        const std::string written = field.type == FieldType::Flag
                                        ? std::string(field.readDefault != 0 ? "1" : "0")
                                        : std::to_string(field.readDefault);
        add(index, at, FindingLevel::Error, FindingKind::RewrittenNumber, name, l.key,
            joined({fromCp1251(l.key), " = «", fromCp1251(l.value),
                    field.type == FieldType::Flag ? "» не читается как флаг (целое число)"
                                                  : "» не читается как 32-битное целое число",
                    ": при сохранении будет записано «", written, "»"}),
            n.table, n.number);
    }

    // Tables repeat a few lines many times: each distinct line is parsed and
    // formatted once. The views point into the document, which outlives the check.
    bool canonicalMask(std::string_view line) {
        if (line == kDefaultOutgoingMask || line == kDisabledMask) return true;
        const auto [it, inserted] = canonical_.try_emplace(line, false);
        if (inserted) it->second = IsCanonicalOutgoingMask(line);
        return it->second;
    }

    // Why reading did not take the last Masks_j of a section.
    std::string maskReason(const std::optional<std::string>& count, int j,
                           const MaskExtent& extent) const {
        if (j > extent.masksCount) {
            if (!count) return "нет ключа MasksCount";
            if (!ParseInt32(*count)) return "MasksCount " + quotedText(*count) + " не число";
            return "за пределами MasksCount = " + std::to_string(extent.masksCount);
        }
        if (j > extent.limit)
            return "строка для входящего направления " + std::to_string(j) +
                   ", а входящих направлений " + std::to_string(counts_.incoming);
        return "после пропуска: нет ключа " + std::string(kMaskStem) +
               std::to_string(extent.taken + 1);
    }

    void checkCommon(std::size_t index, std::string_view name) {
        struct Last {
            std::string_view key;
            std::ptrdiff_t at = -1;
            std::string asWritten, value;
        };
        Last keys[] = {{"Incoming", -1, {}, {}}, {"Outgoing", -1, {}, {}}};
        const std::string section(name);
        std::ptrdiff_t i = 0;
        doc_.forEachLine(section, [&](const IniLine& l) {
            for (Last& k : keys)
                if (l.hasKey && cp1251::EqualsNoCase(l.key, k.key)) {
                    k.at = i;
                    k.asWritten = std::string(l.key);
                    k.value = std::string(l.value);
                }
            ++i;
        });
        // Findings leave in line order.
        if (keys[1].at < keys[0].at) std::swap(keys[0], keys[1]);
        for (const Last& k : keys) {
            if (k.at < 0) continue;
            const int read = k.key == "Incoming" ? counts_.incoming : counts_.outgoing;
            const std::optional<std::int32_t> value = ParseInt32(k.value);
            if (value && *value == read) continue;
            add(index, k.at, FindingLevel::Warning, FindingKind::CountMismatch, name, k.asWritten,
                joined({"В [", fromCp1251(name), "] ", fromCp1251(k.asWritten), " = «",
                        fromCp1251(k.value), "», а прочитано ",
                        k.key == "Incoming" ? "входящих" : "исходящих",
                        " направлений: ", std::to_string(read)}));
        }
    }

    void checkNames(FindingTable table) {
        const int n = count(table);
        std::vector<ReadSection>& sections = readSections(table);
        // The writer stops at the first such name: it and all after it are lost.
        for (int k = 1; k <= n; ++k) {
            const std::string_view name = directionName(table, k);
            const std::optional<std::string> problem = DirectionNameProblem(name);
            if (!problem) continue;
            ReadSection& s = sections[static_cast<std::size_t>(k - 1)];
            locateName(table, s);
            std::string message = name == kEndMarker ? "Имя «" + std::string(kEndMarker) +
                                                           "» означает конец списка: направление"
                                                     : std::string("Направление с пустым именем");
            message += n > k ? " и следующие за ним направления (" + std::to_string(n - k) +
                                   ") не будут записаны при сохранении"
                             : std::string(" не будет записано при сохранении");
            add(s.index, s.nameLine, FindingLevel::Error, FindingKind::LostOnSave, s.name,
                s.nameKey, std::move(message), table, k);
            break;
        }
        // Views of the names read: a name may be megabytes long.
        std::unordered_map<std::string_view, int, cp1251::NoCaseHash, cp1251::NoCaseEqual> first;
        for (int k = 1; k <= n; ++k) {
            const std::string_view name = directionName(table, k);
            if (DirectionNameProblem(name)) continue;
            const auto [it, inserted] = first.emplace(name, k);
            if (inserted) continue;
            ReadSection& s = sections[static_cast<std::size_t>(k - 1)];
            locateName(table, s);
            add(s.index, s.nameLine, FindingLevel::Warning, FindingKind::DuplicateName, s.name,
                s.nameKey,
                joined({"Имя «", fromCp1251(name),
                        "» совпадает без учёта регистра с именем направления ",
                        std::to_string(it->second), " (",
                        fromCp1251(sections[static_cast<std::size_t>(it->second - 1)].name), ")"}),
                table, k);
        }
    }

    const IniDocument& doc_;
    std::unique_ptr<TransitConfiguration> owned_;
    TransitConfiguration* config_ = nullptr;
    DirectionCounts counts_;
    ReadExtent extent_;
    std::unordered_map<std::int64_t, std::size_t> lastOf_;
    std::optional<std::size_t> common_;
    std::vector<ReadSection> readIncoming_, readOutgoing_;
    std::vector<std::ptrdiff_t> lastKnown_;
    // Of each line of the direction being walked: its Masks_j number (0 for
    // none), and the index of its known key (knownKeyIndex, or kUnknownKey,
    // kNoKeyLine).
    static constexpr int kUnknownKey = -1;
    static constexpr int kNoKeyLine = -2;
    std::vector<int> maskNumbers_;
    std::vector<signed char> knownKeys_;
    std::vector<std::ptrdiff_t> lastMask_;
    std::vector<Placed> early_;  // found before the walk, in file order
    std::size_t nextEarly_ = 0;
    bool walking_ = false;
    const FindingSink* sink_ = nullptr;
    std::unordered_map<std::string_view, bool> canonical_;
};

}  // namespace

std::string_view FindingLevelName(FindingLevel level) {
    return level == FindingLevel::Error ? "error" : "warning";
}

std::string_view FindingKindName(FindingKind kind) {
    switch (kind) {
        case FindingKind::LostOnSave:
            return "lost-on-save";
        case FindingKind::DroppedKey:
            return "dropped-key";
        case FindingKind::DroppedMask:
            return "dropped-mask";
        case FindingKind::UnreadSection:
            return "unread-section";
        case FindingKind::ShortTable:
            return "short-table";
        case FindingKind::NonCanonicalMask:
            return "non-canonical-mask";
        case FindingKind::DuplicateName:
            return "duplicate-name";
        case FindingKind::CountMismatch:
            return "count-mismatch";
        case FindingKind::NotAConfiguration:
            return "not-a-configuration";
        case FindingKind::RewrittenNumber:
            return "rewritten-number";
        case FindingKind::OutOfRange:
            return "out-of-range";
        case FindingKind::Comments:
            return "comments";
    }
    return "";
}

bool LooksLikeConfiguration(std::string_view bytes) {
    ConfigurationSniffer sniffer;
    sniffer.feed(bytes);
    return sniffer.looksLikeConfiguration();
}

void ConfigurationSniffer::feed(std::string_view piece) {
    if (piece.empty() || nul_) return;
    empty_ = false;
    if (std::memchr(piece.data(), '\0', piece.size()) != nullptr) {
        nul_ = true;
        line_.clear();
        return;
    }
    if (header_) return;  // only a NUL can still change the answer
    // Without a NUL the line ends are the only split; which of CR, LF or
    // CR LF ends a line cannot make or break a header.
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = piece.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            keepEnds(piece.substr(pos));
            return;
        }
        const std::string_view rest = piece.substr(pos, end - pos);
        const std::string_view line = line_.empty() ? rest : std::string_view(keepEnds(rest));
        if (IsSectionHeader(TrimView(line))) {
            header_ = true;
            line_.clear();
            return;
        }
        line_.clear();
        pos = end + 1;
    }
}

std::string_view ConfigurationSniffer::keepEnds(std::string_view more) {
    // Whether a line is a header depends on its first and last bytes that
    // are not blanks: a long line keeps its first bytes, then blanks-free
    // bytes from its end, never the whole line.
    line_.append(more);
    constexpr std::size_t kKeep = 64;
    if (line_.size() > 4 * kKeep) {
        const std::string_view t = TrimView(line_);
        line_ = t.size() <= 2 * kKeep + 1 ? std::string(t)
                                          : std::string(t.substr(0, kKeep)) + "x" +
                                                std::string(t.substr(t.size() - kKeep));
    }
    return line_;
}

bool FileLooksLikeConfiguration(const std::filesystem::path& path) {
    // Piece by piece: the answer needs no more of the file than the line in progress.
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        const int err = errno;
        throw FileError(FileErrorMessage("Не удалось открыть файл", path, err), err);
    }
    ConfigurationSniffer sniffer;
    std::vector<char> piece(std::size_t{64} << 10);
    std::size_t got = 0;
    while ((got = std::fread(piece.data(), 1, piece.size(), file)) > 0)
        sniffer.feed(std::string_view(piece.data(), got));
    const bool failed = std::ferror(file) != 0;
    const int err = errno;
    std::fclose(file);
    if (failed) throw FileError(FileErrorMessage("Не удалось прочитать файл", path, err), err);
    return sniffer.looksLikeConfiguration();
}

bool ConfigurationSniffer::looksLikeConfiguration() const {
    if (empty_) return true;
    if (nul_) return false;
    return header_ || IsSectionHeader(TrimView(line_));
}

void CheckConfiguration(const IniDocument& doc, const FindingSink& sink) {
    Checker(doc, nullptr).run(sink);
}

DirectionCounts CheckConfiguration(const IniDocument& doc, const FindingSink& sink,
                                   TransitConfiguration& config) {
    Checker checker(doc, &config);
    checker.run(sink);
    return checker.counts();
}

std::vector<ConfigurationFinding> CheckConfiguration(const IniDocument& doc) {
    std::vector<ConfigurationFinding> findings;
    CheckConfiguration(doc, [&](ConfigurationFinding&& f) { findings.push_back(std::move(f)); });
    return findings;
}

namespace {

ConfigurationFinding notAConfiguration(const void* nul, std::size_t nulOffset) {
    ConfigurationFinding f;
    f.level = FindingLevel::Warning;
    f.kind = FindingKind::NotAConfiguration;
    f.message = nul != nullptr ? "В тексте нулевой байт (смещение " + std::to_string(nulOffset) +
                                     "): всё после него не читается; это не текст конфигурации"
                               : "В тексте нет ни одного заголовка секции: это не конфигурация";
    return f;
}

}  // namespace

void CheckConfigurationText(std::string_view bytes, const FindingSink& sink) {
    if (!LooksLikeConfiguration(bytes)) {
        const void* nul = std::memchr(bytes.data(), '\0', bytes.size());
        sink(notAConfiguration(
            nul, nul != nullptr
                     ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data())
                     : 0));
    }
    IniDocument doc;
    doc.parse(bytes);
    CheckConfiguration(doc, sink);
}

std::vector<ConfigurationFinding> CheckConfigurationText(std::string_view bytes) {
    std::vector<ConfigurationFinding> findings;
    CheckConfigurationText(bytes,
                           [&](ConfigurationFinding&& f) { findings.push_back(std::move(f)); });
    return findings;
}

std::optional<ConfigurationFinding> FileNotAConfiguration(const std::filesystem::path& path) {
    if (FileLooksLikeConfiguration(path)) return std::nullopt;
    // Where the first NUL is, read in pieces: a command reading the file
    // holds its only whole copy.
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    std::optional<std::size_t> nul;
    if (file != nullptr) {
        std::vector<char> piece(std::size_t{64} << 10);
        std::size_t at = 0;
        std::size_t got = 0;
        while (!nul && (got = std::fread(piece.data(), 1, piece.size(), file)) > 0) {
            if (const void* p = std::memchr(piece.data(), '\0', got))
                nul = at + static_cast<std::size_t>(static_cast<const char*>(p) - piece.data());
            at += got;
        }
        std::fclose(file);
    }
    return notAConfiguration(nul ? &*nul : nullptr, nul.value_or(0));
}

void CheckConfigurationFile(const std::filesystem::path& path, const FindingSink& sink) {
    if (auto finding = FileNotAConfiguration(path)) sink(std::move(*finding));
    const IniDocument doc(path);
    CheckConfiguration(doc, sink);
}

bool HasErrorFindings(const std::vector<ConfigurationFinding>& findings) {
    return std::any_of(findings.begin(), findings.end(), [](const ConfigurationFinding& f) {
        return f.level == FindingLevel::Error;
    });
}

}  // namespace ats
