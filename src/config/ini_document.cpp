#include "config/ini_document.h"

#include <cstring>
#include <stdexcept>

#include "config/cp1251.h"
#include "config/file_io.h"
#include "config/text_util.h"

namespace ats {
namespace {

std::uint64_t hashNoCase(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the upper-cased bytes
    for (char c : s) {
        h ^= cp1251::upper(static_cast<unsigned char>(c));
        h *= 1099511628211ull;
    }
    return h;
}

// Open-addressing index from a case-insensitive name to the position of its
// last occurrence. Positions are handed in by the owner, which also answers
// what name a position holds, so nothing is copied or allocated per entry.
class NameIndex {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    template <class NameOf>
    std::uint32_t find(std::string_view name, std::uint64_t h, NameOf&& nameOf) const {
        if (slots_.empty()) return kNone;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.pos == kNone) return kNone;
            if (s.hash == h && cp1251::equalsNoCase(nameOf(s.pos), name)) return s.pos;
        }
    }

    /// Records `pos` as the last occurrence of `name`.
    template <class NameOf>
    void put(std::string_view name, std::uint64_t h, std::uint32_t pos, NameOf&& nameOf) {
        if ((used_ + 1) * 4 > slots_.size() * 3) grow(nameOf);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.pos == kNone) {
                s = {h, pos};
                ++used_;
                return;
            }
            if (s.hash == h && cp1251::equalsNoCase(nameOf(s.pos), name)) {
                s.pos = pos;
                return;
            }
        }
    }

    /// Changes the position recorded for `name` (kNone removes it).
    template <class NameOf>
    void replace(std::string_view name, std::uint64_t h, std::uint32_t pos, NameOf&& nameOf) {
        if (slots_.empty()) return;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.pos == kNone) return;
            if (s.hash == h && cp1251::equalsNoCase(nameOf(s.pos), name)) {
                if (pos != kNone) {
                    s.pos = pos;
                    return;
                }
                // Backward-shift deletion keeps probe runs unbroken.
                std::size_t hole = i;
                for (std::size_t j = (i + 1) & mask;; j = (j + 1) & mask) {
                    Slot& t = slots_[j];
                    if (t.pos == kNone) break;
                    const std::size_t home = static_cast<std::size_t>(t.hash) & mask;
                    if (((j - home) & mask) >= ((j - hole) & mask)) {
                        slots_[hole] = t;
                        hole = j;
                    }
                }
                slots_[hole] = {0, kNone};
                --used_;
                return;
            }
        }
    }

    void clear() {
        slots_.clear();
        used_ = 0;
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t pos = kNone;
    };

    template <class NameOf>
    void grow(NameOf&&) {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.pos == kNone) continue;
            std::size_t i = static_cast<std::size_t>(s.hash) & mask;
            while (slots_[i].pos != kNone) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

struct Line {
    std::string text;  // "key=value", or the line as found when it has no "="
    std::uint32_t keyLength = NameIndex::kNone;

    bool hasKey() const { return keyLength != NameIndex::kNone; }
    std::string_view key() const { return std::string_view(text).substr(0, keyLength); }
    std::string_view value() const { return std::string_view(text).substr(keyLength + 1); }
};

struct Section {
    std::string name;
    std::vector<Line> lines;
    bool alive = true;
    NameIndex keys;
    std::uint32_t indexed = 0;  // lines[0, indexed) are in `keys`

    void indexUpTo() {
        auto nameOf = [this](std::uint32_t pos) { return lines[pos].key(); };
        while (indexed < lines.size()) {
            const Line& l = lines[indexed];
            if (l.hasKey()) keys.put(l.key(), hashNoCase(l.key()), indexed, nameOf);
            ++indexed;
        }
    }

    const Line* findLine(std::string_view key) {
        indexUpTo();
        const std::uint32_t pos =
            keys.find(key, hashNoCase(key), [this](std::uint32_t p) { return lines[p].key(); });
        return pos == NameIndex::kNone ? nullptr : &lines[pos];
    }
};

Line makeLine(std::string_view key, std::string_view value) {
    Line l;
    l.text.reserve(key.size() + 1 + value.size());
    l.text.append(key).append(1, '=').append(value);
    l.keyLength = static_cast<std::uint32_t>(key.size());
    return l;
}

}  // namespace

struct IniDocument::Impl {
    std::filesystem::path fileName;
    std::vector<std::unique_ptr<Section>> sections;  // erased ones stay as dead entries
    NameIndex names;                                 // name -> last live section of that name
    std::size_t dead = 0;

    std::string_view nameAt(std::uint32_t pos) const { return sections[pos]->name; }

    Section* find(std::string_view name) const {
        const std::uint32_t pos =
            names.find(name, hashNoCase(name), [this](std::uint32_t p) { return nameAt(p); });
        return pos == NameIndex::kNone ? nullptr : sections[pos].get();
    }

    Section& append(std::string_view name) {
        auto s = std::make_unique<Section>();
        s->name = std::string(name);
        const auto pos = static_cast<std::uint32_t>(sections.size());
        sections.push_back(std::move(s));
        names.put(name, hashNoCase(name), pos, [this](std::uint32_t p) { return nameAt(p); });
        return *sections.back();
    }

    void clear() {
        sections.clear();
        names.clear();
        dead = 0;
    }

    void erase(std::string_view name) {
        const std::uint64_t h = hashNoCase(name);
        auto nameOf = [this](std::uint32_t p) { return nameAt(p); };
        const std::uint32_t pos = names.find(name, h, nameOf);
        if (pos == NameIndex::kNone) return;
        // An earlier section of the same name becomes the one lookups find.
        std::uint32_t previous = NameIndex::kNone;
        for (std::uint32_t i = pos; i-- > 0;) {
            if (sections[i]->alive && cp1251::equalsNoCase(sections[i]->name, name)) {
                previous = i;
                break;
            }
        }
        names.replace(name, h, previous, nameOf);
        Section& s = *sections[pos];
        s.alive = false;
        s.lines.clear();
        s.lines.shrink_to_fit();
        s.keys.clear();
        s.indexed = 0;
        ++dead;
        if (dead > 64 && dead * 2 > sections.size()) compact();
    }

    // Drops dead entries so a long run of erase-and-rewrite stays linear.
    void compact() {
        std::vector<std::unique_ptr<Section>> live;
        live.reserve(sections.size() - dead);
        for (auto& s : sections)
            if (s->alive) live.push_back(std::move(s));
        sections.swap(live);
        names.clear();
        dead = 0;
        auto nameOf = [this](std::uint32_t p) { return nameAt(p); };
        for (std::uint32_t i = 0; i < sections.size(); ++i)
            names.put(sections[i]->name, hashNoCase(sections[i]->name), i, nameOf);
    }
};

IniDocument::IniDocument() : impl_(std::make_unique<Impl>()) {}

IniDocument::IniDocument(std::filesystem::path fileName) : impl_(std::make_unique<Impl>()) {
    impl_->fileName = std::move(fileName);
    if (fileExists(impl_->fileName)) parse(readWholeFile(impl_->fileName));
}

IniDocument::~IniDocument() = default;
IniDocument::IniDocument(IniDocument&&) noexcept = default;
IniDocument& IniDocument::operator=(IniDocument&&) noexcept = default;

void IniDocument::parse(std::string_view text) {
    impl_->clear();
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        text =
            text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
    Section* current = nullptr;
    std::size_t pos = 0;
    const std::size_t n = text.size();
    while (pos < n) {
        std::size_t e = pos;
        while (e < n && text[e] != '\r' && text[e] != '\n') ++e;
        const std::string_view raw = text.substr(pos, e - pos);
        pos = (e < n && text[e] == '\r' && e + 1 < n && text[e + 1] == '\n') ? e + 2 : e + 1;

        const std::string_view line = trimView(raw);
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            current = &impl_->append(trimView(line.substr(1, line.size() - 2)));
            continue;
        }
        if (current == nullptr) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            current->lines.push_back(Line{std::string(line), NameIndex::kNone});
        } else {
            current->lines.push_back(
                makeLine(trimView(line.substr(0, eq)), trimView(line.substr(eq + 1))));
        }
    }
}

std::string IniDocument::produce() const {
    std::size_t size = 0;
    for (const auto& s : impl_->sections) {
        if (!s->alive) continue;
        size += s->name.size() + 6;
        for (const auto& l : s->lines) size += l.text.size() + 2;
    }
    std::string out;
    out.reserve(size);
    for (const auto& s : impl_->sections) {
        if (!s->alive) continue;
        out.append(1, '[').append(s->name).append("]\r\n");
        for (const auto& l : s->lines) out.append(l.text).append("\r\n");
        out.append("\r\n");
    }
    return out;
}

bool IniDocument::sectionExists(std::string_view section) const {
    const Section* s = impl_->find(section);
    return s != nullptr && !s->lines.empty();
}

bool IniDocument::keyExists(std::string_view section, std::string_view key) const {
    std::string_view ignored;
    return findValue(section, key, ignored);
}

bool IniDocument::findValue(std::string_view section, std::string_view key,
                            std::string_view& value) const {
    Section* s = impl_->find(section);
    if (s == nullptr) return false;
    const Line* l = s->findLine(key);
    if (l == nullptr) return false;
    value = l->value();
    return true;
}

std::string IniDocument::readText(std::string_view section, std::string_view key,
                                  std::string_view defaultValue) const {
    std::string_view v;
    return std::string(findValue(section, key, v) ? v : defaultValue);
}

std::int32_t IniDocument::readInteger(std::string_view section, std::string_view key,
                                      std::int32_t defaultValue) const {
    std::string_view v;
    if (!findValue(section, key, v)) return defaultValue;
    return parseInt32(v).value_or(defaultValue);
}

bool IniDocument::readFlag(std::string_view section, std::string_view key,
                           bool defaultValue) const {
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniDocument::writeText(std::string_view section, std::string_view key,
                            std::string_view value) {
    Section* s = impl_->find(section);
    if (s == nullptr) s = &impl_->append(section);
    s->indexUpTo();
    auto nameOf = [s](std::uint32_t p) { return s->lines[p].key(); };
    const std::uint64_t h = hashNoCase(key);
    const std::uint32_t pos = s->keys.find(key, h, nameOf);
    if (pos != NameIndex::kNone) {
        s->lines[pos] = makeLine(key, value);
        return;
    }
    s->lines.push_back(makeLine(key, value));
    // Index the new line now; the index already covers every earlier line.
    s->indexUpTo();
}

void IniDocument::writeInteger(std::string_view section, std::string_view key, std::int32_t value) {
    writeText(section, key, std::to_string(value));
}

void IniDocument::writeFlag(std::string_view section, std::string_view key, bool value) {
    writeText(section, key, value ? "1" : "0");
}

void IniDocument::eraseSection(std::string_view section) {
    impl_->erase(section);
}

std::vector<std::string> IniDocument::sectionValues(std::string_view section) const {
    std::vector<std::string> values;
    if (const Section* s = impl_->find(section))
        for (const Line& l : s->lines)
            values.emplace_back(l.hasKey() ? l.value() : std::string_view());
    return values;
}

std::vector<std::string> IniDocument::sectionNames() const {
    std::vector<std::string> names;
    for (const auto& s : impl_->sections)
        if (s->alive) names.push_back(s->name);
    return names;
}

const std::filesystem::path& IniDocument::fileName() const {
    return impl_->fileName;
}

void IniDocument::save() const {
    if (impl_->fileName.empty()) throw std::logic_error("document is tied to no file");
    replaceFileAtomically(impl_->fileName, produce());
}

}  // namespace ats
