#include "config/configuration_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
    return cp1251::toUtf8(cp1251Text);
}

std::string quotedText(std::string_view cp1251Text) {
    return "«" + utf8(cp1251Text) + "»";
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
        if (f.type != FieldType::Lines && cp1251::equalsNoCase(key, f.name)) return i;
        ++i;
    }
    return cp1251::equalsNoCase(key, kMaskCountKey) ? i : -1;
}

class Checker {
public:
    explicit Checker(const IniDocument& doc) : doc_(doc) {
        config_ = std::make_unique<TransitConfiguration>();
        counts_ = ReadConfiguration(doc, config_->incoming, config_->outgoing, &extent_);
    }

    std::vector<ConfigurationFinding> run() {
        locateSections();
        std::size_t index = 0;
        doc_.forEachSection([&](std::string_view name, const std::vector<IniLine>& lines) {
            visitSection(index++, name, lines);
        });
        checkNames(FindingTable::Incoming);
        checkNames(FindingTable::Outgoing);
        std::stable_sort(placed_.begin(), placed_.end(), [](const Placed& a, const Placed& b) {
            return a.section != b.section ? a.section < b.section : a.line < b.line;
        });
        std::vector<ConfigurationFinding> out;
        out.reserve(placed_.size());
        for (Placed& p : placed_) out.push_back(std::move(p.finding));
        return out;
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
        placed_.push_back({section, line, std::move(f)});
    }

    // Which sections reading used: for each number the last section of the
    // name (lookups find the last), and the last "Common".
    void locateSections() {
        std::size_t index = 0;
        for (const std::string& name : doc_.sectionNames()) {
            const NumberedSection n = numberedSection(name);
            if (n.table != FindingTable::None && n.number <= count(n.table))
                lastOf_[key(n)] = index;
            if (cp1251::equalsNoCase(name, kCommonSection)) common_ = index;
            ++index;
        }
        readIncoming_.resize(static_cast<std::size_t>(counts_.incoming));
        readOutgoing_.resize(static_cast<std::size_t>(counts_.outgoing));
    }

    static std::int64_t key(NumberedSection n) {
        return (static_cast<std::int64_t>(n.number) << 1) |
               (n.table == FindingTable::Outgoing ? 1 : 0);
    }

    void visitSection(std::size_t index, std::string_view name, const std::vector<IniLine>& lines) {
        if (common_ && *common_ == index) checkCommon(index, name, lines);
        const NumberedSection n = numberedSection(name);
        if (n.table == FindingTable::None) return;
        const auto last = lastOf_.find(key(n));
        if (last != lastOf_.end() && last->second == index) {
            ReadSection& r = readSections(n.table)[static_cast<std::size_t>(n.number - 1)];
            r.index = index;
            r.name = std::string(name);
            if (n.table == FindingTable::Incoming)
                visitDirection<TIncomingRec>(index, name, lines, n, r);
            else
                visitDirection<TOutgoingRec>(index, name, lines, n, r);
            return;
        }
        if (lines.empty()) return;  // an empty section holds nothing to lose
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
    void visitDirection(std::size_t index, std::string_view name, const std::vector<IniLine>& lines,
                        NumberedSection n, ReadSection& read) {
        constexpr bool outgoing = std::is_same_v<Rec, TOutgoingRec>;
        const MaskExtent& extent =
            (outgoing ? extent_.outgoing
                      : extent_.incoming)[static_cast<std::size_t>(n.number - 1)];
        const int nameIndex = knownKeyIndex<Rec>("Name");

        // The line each key is read from: the last of its key.
        std::vector<std::ptrdiff_t>& lastKnown = lastKnown_;
        lastKnown.assign(FieldsOf<Rec>().size() + 1, -1);
        maskNumbers_.assign(lines.size(), 0);
        lastMask_.assign(lines.size() + 1, -1);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const IniLine& l = lines[i];
            if (!l.hasKey) continue;
            if (const int j = NumberOfName(l.key, kMaskStem)) {
                maskNumbers_[i] = j;
                // A number above the line count cannot be taken: the taken
                // keys run from Masks_1 without a gap.
                if (static_cast<std::size_t>(j) <= lines.size())
                    lastMask_[static_cast<std::size_t>(j)] = static_cast<std::ptrdiff_t>(i);
            } else if (const int k = knownKeyIndex<Rec>(l.key); k >= 0) {
                lastKnown[static_cast<std::size_t>(k)] = static_cast<std::ptrdiff_t>(i);
            }
        }
        if (lastKnown[static_cast<std::size_t>(nameIndex)] >= 0) {
            read.nameLine = lastKnown[static_cast<std::size_t>(nameIndex)];
            read.nameKey = std::string(lines[static_cast<std::size_t>(read.nameLine)].key);
        }

        for (std::size_t i = 0; i < lines.size(); ++i) {
            const IniLine& l = lines[i];
            const auto at = static_cast<std::ptrdiff_t>(i);
            if (!l.hasKey) {
                add(index, at, FindingLevel::Error, FindingKind::DroppedKey, name, l.text,
                    "Строка без «=» не читается и будет удалена при сохранении", n.table, n.number);
                continue;
            }
            if (const int j = maskNumbers_[i]) {
                const bool isLast = static_cast<std::size_t>(j) <= lines.size() &&
                                    lastMask_[static_cast<std::size_t>(j)] == at;
                if (isLast && j <= extent.taken) {
                    if (outgoing && !canonicalMask(l.value)) {
                        add(index, at, FindingLevel::Warning, FindingKind::NonCanonicalMask, name,
                            l.key,
                            "Строка маски " + quotedText(l.value) +
                                " при изменении будет записана как " +
                                quotedText(FormatOutgoingMask(ParseOutgoingMask(l.value))),
                            n.table, n.number);
                    }
                    continue;
                }
                add(index, at, FindingLevel::Error, FindingKind::DroppedMask, name, l.key,
                    "Строка маски не читается (" +
                        (isLast ? maskReason(name, j, extent)
                                : "повторный ключ: читается последний") +
                        ") и будет удалена при сохранении",
                    n.table, n.number);
                continue;
            }
            const int k = knownKeyIndex<Rec>(l.key);
            if (k >= 0 && lastKnown[static_cast<std::size_t>(k)] == at &&
                static_cast<std::size_t>(k) < FieldsOf<Rec>().size()) {
                checkNumber(index, at, name, l, FieldsOf<Rec>()[static_cast<std::size_t>(k)], n);
                continue;
            }
            if (k < 0) {
                add(index, at, FindingLevel::Error, FindingKind::DroppedKey, name, l.key,
                    "Ключ не читается программой и будет удалён при сохранении", n.table, n.number);
            } else if (lastKnown[static_cast<std::size_t>(k)] != at) {
                add(index, at, FindingLevel::Error, FindingKind::DroppedKey, name, l.key,
                    "Повторный ключ: читается последний, этот будет удалён при сохранении", n.table,
                    n.number);
            }
        }

        if (outgoing && extent.taken < counts_.incoming) {
            add(index, -1, FindingLevel::Warning, FindingKind::ShortTable, name, std::nullopt,
                "Строк масок " + std::to_string(extent.taken) + ", а входящих направлений " +
                    std::to_string(counts_.incoming) +
                    ": недостающим парам при показе будет разрешён маршрут «" +
                    std::string(kDefaultOutgoingMask) + "»",
                n.table, n.number);
        }
    }

    // A number that does not read (out of the 32-bit range, not a number,
    // trailing text) reads as the key's default, which a save then writes in
    // its place: the text's value is lost.
    template <class Rec>
    void checkNumber(std::size_t index, std::ptrdiff_t at, std::string_view name, const IniLine& l,
                     const DirectionField<Rec>& field, NumberedSection n) {
        if (field.type != FieldType::Integer && field.type != FieldType::Flag) return;
        if (parseInt32(l.value)) return;
        const std::string written = field.type == FieldType::Flag
                                        ? std::string(field.readDefault != 0 ? "1" : "0")
                                        : std::to_string(field.readDefault);
        add(index, at, FindingLevel::Error, FindingKind::RewrittenNumber, name, l.key,
            utf8(l.key) + " = " + quotedText(l.value) +
                (field.type == FieldType::Flag ? " не читается как флаг (целое число)"
                                               : " не читается как 32-битное целое число") +
                ": при сохранении будет записано «" + written + "»",
            n.table, n.number);
    }

    // Tables repeat a few lines many times: each distinct line is parsed and
    // formatted once. The views point into the document, which outlives the check.
    bool canonicalMask(std::string_view line) {
        if (line == kDefaultOutgoingMask || line == kDisabledMask) return true;
        const auto [it, inserted] = canonical_.try_emplace(line, false);
        if (inserted) it->second = FormatOutgoingMask(ParseOutgoingMask(line)) == line;
        return it->second;
    }

    // Why reading did not take the last Masks_j of a section.
    std::string maskReason(std::string_view section, int j, const MaskExtent& extent) const {
        std::string_view count;
        const bool hasCount = doc_.findValue(section, kMaskCountKey, count);
        if (j > extent.masksCount) {
            if (!hasCount) return "нет ключа MasksCount";
            if (!parseInt32(count)) return "MasksCount " + quotedText(count) + " не число";
            return "за пределами MasksCount = " + std::to_string(extent.masksCount);
        }
        if (j > extent.limit)
            return "строка для входящего направления " + std::to_string(j) +
                   ", а входящих направлений " + std::to_string(counts_.incoming);
        return "после пропуска: нет ключа " + std::string(kMaskStem) +
               std::to_string(extent.taken + 1);
    }

    void checkCommon(std::size_t index, std::string_view name, const std::vector<IniLine>& lines) {
        for (const std::string_view key :
             {std::string_view("Incoming"), std::string_view("Outgoing")}) {
            std::ptrdiff_t at = -1;
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (lines[i].hasKey && cp1251::equalsNoCase(lines[i].key, key))
                    at = static_cast<std::ptrdiff_t>(i);
            if (at < 0) continue;
            const IniLine& l = lines[static_cast<std::size_t>(at)];
            const int read = key == "Incoming" ? counts_.incoming : counts_.outgoing;
            const std::optional<std::int32_t> value = parseInt32(l.value);
            if (value && *value == read) continue;
            add(index, at, FindingLevel::Warning, FindingKind::CountMismatch, name, l.key,
                "В [" + utf8(name) + "] " + utf8(l.key) + " = " + quotedText(l.value) +
                    ", а прочитано " + (key == "Incoming" ? "входящих" : "исходящих") +
                    " направлений: " + std::to_string(read));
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
            const ReadSection& s = sections[static_cast<std::size_t>(k - 1)];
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
        std::unordered_map<std::string, int> first;
        for (int k = 1; k <= n; ++k) {
            const std::string_view name = directionName(table, k);
            if (DirectionNameProblem(name)) continue;
            const auto [it, inserted] = first.emplace(cp1251::upper(name), k);
            if (inserted) continue;
            const ReadSection& s = sections[static_cast<std::size_t>(k - 1)];
            add(s.index, s.nameLine, FindingLevel::Warning, FindingKind::DuplicateName, s.name,
                s.nameKey,
                "Имя " + quotedText(name) + " совпадает без учёта регистра с именем направления " +
                    std::to_string(it->second) + " (" +
                    utf8(sections[static_cast<std::size_t>(it->second - 1)].name) + ")",
                table, k);
        }
    }

    const IniDocument& doc_;
    std::unique_ptr<TransitConfiguration> config_;
    DirectionCounts counts_;
    ReadExtent extent_;
    std::unordered_map<std::int64_t, std::size_t> lastOf_;
    std::optional<std::size_t> common_;
    std::vector<ReadSection> readIncoming_, readOutgoing_;
    std::vector<std::ptrdiff_t> lastKnown_;
    std::vector<int> maskNumbers_;
    std::vector<std::ptrdiff_t> lastMask_;
    std::vector<Placed> placed_;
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
            line_.append(piece.substr(pos));
            return;
        }
        const std::string_view rest = piece.substr(pos, end - pos);
        const std::string_view line = line_.empty() ? rest : std::string_view(line_.append(rest));
        if (IsSectionHeader(trimView(line))) {
            header_ = true;
            line_.clear();
            return;
        }
        line_.clear();
        pos = end + 1;
    }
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
    return header_ || IsSectionHeader(trimView(line_));
}

std::vector<ConfigurationFinding> CheckConfiguration(const IniDocument& doc) {
    return Checker(doc).run();
}

std::vector<ConfigurationFinding> CheckConfigurationText(std::string_view bytes) {
    std::vector<ConfigurationFinding> findings;
    if (!LooksLikeConfiguration(bytes)) {
        ConfigurationFinding f;
        f.level = FindingLevel::Warning;
        f.kind = FindingKind::NotAConfiguration;
        const void* nul = std::memchr(bytes.data(), '\0', bytes.size());
        f.message = nul != nullptr
                        ? "В тексте нулевой байт (смещение " +
                              std::to_string(static_cast<const char*>(nul) - bytes.data()) +
                              "): всё после него не читается; это не текст конфигурации"
                        : "В тексте нет ни одного заголовка секции: это не конфигурация";
        findings.push_back(std::move(f));
    }
    IniDocument doc;
    doc.parse(bytes);
    for (ConfigurationFinding& f : CheckConfiguration(doc)) findings.push_back(std::move(f));
    return findings;
}

bool HasErrorFindings(const std::vector<ConfigurationFinding>& findings) {
    return std::any_of(findings.begin(), findings.end(), [](const ConfigurationFinding& f) {
        return f.level == FindingLevel::Error;
    });
}

}  // namespace ats
