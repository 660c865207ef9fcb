#include "config/ini_document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>

#include "config/byte_buffer.h"
#include "config/cp1251.h"
#include "config/file_io.h"
#include "config/text_util.h"

namespace ats {
namespace {

// Index from a case-insensitive name (a section's, or a key's within one
// section) to the position of its last occurrence, four bytes a slot: a
// document may hold a million sections. The hash is not kept; the owner
// gives a position's name, from which it is taken again when slots move.
// Positions are handed in by the owner, so nothing is copied or allocated
// per entry. Reserved once for what parsing found, it grows only on edits.
class NameIndex {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    /// Room for `n` names without growing.
    template <class NameOf>
    void reserve(std::size_t n, NameOf&& nameOf) {
        if (n * 4 <= slots_.size() * 3) return;
        rebuild(n + n / 2 + 16, nameOf);
    }

    template <class NameOf>
    std::uint32_t find(std::string_view name, std::uint64_t h, NameOf&& nameOf) const {
        if (slots_.empty()) return kNone;
        for (std::size_t i = home(h);; i = next(i)) {
            const std::uint32_t pos = slots_[i];
            if (pos == kNone) return kNone;
            if (cp1251::EqualsNoCase(nameOf(pos), name)) return pos;
        }
    }

    /// Records `pos` as the last occurrence of `name`; returns the position
    /// recorded before, kNone when the name is new.
    template <class NameOf>
    std::uint32_t put(std::string_view name, std::uint64_t h, std::uint32_t pos, NameOf&& nameOf) {
        if ((used_ + 1) * 4 > slots_.size() * 3) rebuild(used_ * 2 + 16, nameOf);
        for (std::size_t i = home(h);; i = next(i)) {
            std::uint32_t& s = slots_[i];
            if (s == kNone) {
                s = pos;
                ++used_;
                return kNone;
            }
            if (cp1251::EqualsNoCase(nameOf(s), name)) {
                const std::uint32_t before = s;
                s = pos;
                return before;
            }
        }
    }

    /// Changes the position recorded for `name` (kNone removes it).
    template <class NameOf>
    void replace(std::string_view name, std::uint64_t h, std::uint32_t pos, NameOf&& nameOf) {
        if (slots_.empty()) return;
        for (std::size_t i = home(h);; i = next(i)) {
            std::uint32_t& s = slots_[i];
            if (s == kNone) return;
            if (!cp1251::EqualsNoCase(nameOf(s), name)) continue;
            if (pos != kNone) {
                s = pos;
                return;
            }
            // Backward-shift deletion keeps probe runs unbroken.
            const std::size_t size = slots_.size();
            std::size_t hole = i;
            for (std::size_t j = next(i);; j = next(j)) {
                const std::uint32_t t = slots_[j];
                if (t == kNone) break;
                const std::size_t at = home(cp1251::HashNoCase(nameOf(t)));
                if ((j + size - at) % size >= (j + size - hole) % size) {
                    slots_[hole] = t;
                    hole = j;
                }
            }
            slots_[hole] = kNone;
            --used_;
            return;
        }
    }

    void clear() {
        slots_.clear();
        used_ = 0;
    }

private:
    // Any table size, not only powers of two: the high bits of the hash
    // scaled to it.
    std::size_t home(std::uint64_t h) const {
        // FNV-1a leaves the high bits of names that differ in their last
        // digits close together: they are mixed first.
        h ^= h >> 31;
        h *= 0xbf58476d1ce4e5b9ull;
        h ^= h >> 29;
        return static_cast<std::size_t>(((h >> 32) * slots_.size()) >> 32);
    }
    std::size_t next(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }

    template <class NameOf>
    void rebuild(std::size_t size, NameOf&& nameOf) {
        std::vector<std::uint32_t> old;
        old.swap(slots_);
        slots_.assign(size, kNone);
        for (const std::uint32_t pos : old) {
            if (pos == kNone) continue;
            std::size_t i = home(cp1251::HashNoCase(nameOf(pos)));
            while (slots_[i] != kNone) i = next(i);
            slots_[i] = pos;
        }
    }

    std::vector<std::uint32_t> slots_;
    std::size_t used_ = 0;
};

constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;
constexpr std::size_t kUncounted = std::numeric_limits<std::size_t>::max();

// Offsets and lengths inside one section's text are 32-bit.
std::uint32_t fits32(std::size_t n) {
    if (n >= kNoKey) throw std::length_error("section text longer than 4 GiB");
    return static_cast<std::uint32_t>(n);
}

// A line of a section that was taken apart: "key=value" (or the line without
// "=") at `off` in the section's own text, followed there by CR LF.
struct Line {
    std::uint32_t off;
    std::uint32_t keyLength;  // kNoKey: a line without "="
    std::uint32_t valueLength;

    bool hasKey() const { return keyLength != kNoKey; }
    std::uint32_t length() const { return hasKey() ? keyLength + 1 + valueLength : valueLength; }
};

// One line of a section's unparsed text, under the parsing rules.
struct RawLine {
    std::string_view line;     // as it stands, without its line end
    std::string_view trimmed;  // the stored line unless it has blanks round "="
    std::string_view key;
    std::string_view value;
    const char* eq = nullptr;  // the first "=", null for a line without one
    const char* next = nullptr;

    bool hasKey() const { return eq != nullptr; }
    // The stored line "key=value" stands in the text as `trimmed`.
    bool storedAsIs() const {
        return eq == nullptr || (key.data() + key.size() == eq && value.data() == eq + 1);
    }
    // The line, its line end included, is exactly what `produce` writes.
    bool producedAsIs() const {
        const char* end = line.data() + line.size();
        return storedAsIs() && trimmed.size() == line.size() && next == end + 2 && end[0] == '\r';
    }
};

// Calls `f` for each line the parser keeps of `raw`: the text between one
// section header and the next, which holds no header itself.
template <class F>
void walkRaw(std::string_view raw, F&& f) {
    LineReader reader(raw);
    RawLine l;
    while (reader.next(l.line, l.eq)) {
        l.next = reader.position();
        l.trimmed = TrimView(l.line);
        if (l.trimmed.empty() || l.trimmed[0] == ';') continue;
        if (l.eq != nullptr) {
            const auto at = static_cast<std::size_t>(l.eq - l.trimmed.data());
            l.key = TrimView(l.trimmed.substr(0, at));
            l.value = TrimView(l.trimmed.substr(at + 1));
        } else {
            l.key = l.value = {};
        }
        f(l);
    }
}

// True when `raw` is `text` followed by blank lines only.
bool rawHolds(std::string_view raw, std::string_view text) {
    if (raw.size() < text.size() || std::memcmp(raw.data(), text.data(), text.size()) != 0)
        return false;
    for (std::size_t i = text.size(); i < raw.size(); ++i)
        if (static_cast<unsigned char>(raw[i]) > 32) return false;
    return true;
}

// A section that was looked into, written or moved: its own record. A
// section only read stays an Entry of the document (see Impl).
struct Section {
    std::string name;

    // Unparsed: the lines are the text `raw`, in the document's bytes or, for
    // a section written whole, in `own`.
    bool split = false;
    bool hasLines = false;
    bool rawInOwn = false;
    std::string_view raw;
    std::size_t rawLineCount = 0;  // lines of raw, skipped ones included; or kUncounted
    std::size_t producedAsIs = std::string_view::npos;  // raw[0, this) is what produce writes

    // Taken apart: `lines` over `own`, every key in `keys`.
    std::string own;
    std::size_t garbage = 0;  // bytes of replaced lines in own
    std::vector<Line> lines;
    NameIndex keys;

    bool holdsLines() const { return split ? !lines.empty() : hasLines; }
    std::string_view keyAt(std::uint32_t pos) const {
        return {own.data() + lines[pos].off, lines[pos].keyLength};
    }
    std::string_view textOf(const Line& l) const { return {own.data() + l.off, l.length()}; }
    std::string_view keyOf(const Line& l) const {
        return l.hasKey() ? std::string_view(own.data() + l.off, l.keyLength) : std::string_view();
    }
    std::string_view valueOf(const Line& l) const {
        return l.hasKey() ? std::string_view(own.data() + l.off + l.keyLength + 1, l.valueLength)
                          : std::string_view();
    }
    IniLine iniLine(const Line& l) const { return {textOf(l), keyOf(l), valueOf(l), l.hasKey()}; }

    void index(std::uint32_t pos) {
        const std::string_view key = keyAt(pos);
        keys.put(key, cp1251::HashNoCase(key), pos, [this](std::uint32_t p) { return keyAt(p); });
    }

    // Appends key "=" value and CR LF to own.
    Line store(std::string_view key, std::string_view value) {
        const std::uint32_t off = fits32(own.size());
        fits32(own.size() + key.size() + value.size() + 3);
        own.append(key).append(1, '=').append(value).append("\r\n");
        return {off, static_cast<std::uint32_t>(key.size()),
                static_cast<std::uint32_t>(value.size())};
    }

    // Takes the unparsed text apart into lines and indexes their keys, in one
    // pass. A text of the document's bytes is copied into own, as produce
    // writes it; a block written whole already stands that way in own.
    void takeApart() {
        if (split) return;
        const std::string_view text = raw;
        if (rawInOwn) {
            walkRaw(text, [&](const RawLine& l) {
                const std::string_view at = l.hasKey() ? l.key : l.trimmed;
                const auto off = static_cast<std::uint32_t>(at.data() - own.data());
                lines.push_back(
                    l.hasKey() ? Line{off, static_cast<std::uint32_t>(l.key.size()),
                                      static_cast<std::uint32_t>(l.value.size())}
                               : Line{off, kNoKey, static_cast<std::uint32_t>(l.trimmed.size())});
                if (l.hasKey()) index(static_cast<std::uint32_t>(lines.size() - 1));
            });
        } else {
            // A stored line and its CR LF take at most one byte more than the
            // line and its line end took in the text.
            if (rawLineCount == kUncounted)
                rawLineCount =
                    static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
                    static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
            own.reserve(fits32(text.size() + rawLineCount + 2));
            walkRaw(text, [&](const RawLine& l) {
                if (l.hasKey()) {
                    lines.push_back(store(l.key, l.value));
                    index(static_cast<std::uint32_t>(lines.size() - 1));
                } else {
                    const auto off = static_cast<std::uint32_t>(own.size());
                    own.append(l.trimmed).append("\r\n");
                    lines.push_back({off, kNoKey, static_cast<std::uint32_t>(l.trimmed.size())});
                }
            });
        }
        split = true;
        rawInOwn = false;
        raw = {};
        producedAsIs = std::string_view::npos;
    }

    // Rewrites own without the text of replaced lines once that is most of it.
    void tidy() {
        if (garbage < 4096 || garbage * 2 < own.size()) return;
        std::string fresh;
        fresh.reserve(own.size() - garbage);
        for (Line& l : lines) {
            const auto off = static_cast<std::uint32_t>(fresh.size());
            fresh.append(textOf(l)).append("\r\n");
            l.off = off;
        }
        own.swap(fresh);
        garbage = 0;
    }

    // Calls `f` with each line as an IniLine; `scratch` as visitRawLines.
    template <class F>
    void visitLines(std::string& scratch, bool keepAll, F&& f) const;
};

// Calls `f` with each line of an unparsed section text as an IniLine;
// `scratch` holds the stored form of lines with blanks round "=", valid
// until the next call with it.
template <class F>
void visitRawLines(std::string_view raw, std::string& scratch, bool keepAll, F&& f) {
    scratch.clear();
    // With `keepAll` the views handed out stay valid while the whole
    // section is visited: room for all its stored lines, which are no
    // longer than the lines of the text, is taken at once.
    if (keepAll) scratch.reserve(raw.size());
    walkRaw(raw, [&](const RawLine& l) {
        std::string_view text = l.trimmed;
        if (!l.storedAsIs()) {
            if (!keepAll) scratch.clear();
            const std::size_t at = scratch.size();
            scratch.append(l.key).append(1, '=').append(l.value);
            text = std::string_view(scratch).substr(at);
        }
        f(IniLine{text, l.key, l.value, l.hasKey()});
    });
}

template <class F>
void Section::visitLines(std::string& scratch, bool keepAll, F&& f) const {
    if (split) {
        for (const Line& l : lines) f(iniLine(l));
        return;
    }
    visitRawLines(raw, scratch, keepAll, f);
}

// The produced text as pieces: the document's own bytes where they already
// stand as produce writes them, copies of whatever else. Saving writes these
// pieces as they come, a batch at a time, without gathering the whole text
// (or a list of a million pieces) first.
class PieceSink {
public:
    using Write = std::function<void(std::span<const std::string_view>)>;
    explicit PieceSink(const Write& write) : write_(write) {}

    void reserve(std::size_t) {}

    void append(const char* p, std::size_t n) {
        if (n == 0) return;
        if (extends(p, n)) return;
        if (pieces_.size() == kBatch) flush();
        if (n >= kCopyBelow) {
            pieces_.emplace_back(p, n);
            return;
        }
        // Small bits (a header, a line put together) are copied one after
        // another, so they too make few pieces.
        if (room_ < n) {
            if (blocks_.size() == kBlocks) flush();
            if (used_ == blocks_.size()) blocks_.emplace_back(new char[kBlock]);
            next_ = blocks_[used_++].get();
            room_ = kBlock;
        }
        std::memcpy(next_, p, n);
        if (!extends(next_, n)) pieces_.emplace_back(next_, n);
        next_ += n;
        room_ -= n;
    }

    /// Writes what is left.
    void finish() { flush(); }

private:
    static constexpr std::size_t kCopyBelow = 256;
    static constexpr std::size_t kBlock = std::size_t{64} << 10;
    static constexpr std::size_t kBlocks = 16;
    static constexpr std::size_t kBatch = 1024;

    // Hands the pieces on; the copy blocks are then free to be used again.
    void flush() {
        if (!pieces_.empty()) write_(pieces_);
        pieces_.clear();
        used_ = 0;
        next_ = nullptr;
        room_ = 0;
    }

    // Lengthens the last piece when `p` follows right after it.
    bool extends(const char* p, std::size_t n) {
        if (pieces_.empty() || pieces_.back().data() + pieces_.back().size() != p) return false;
        pieces_.back() = std::string_view(pieces_.back().data(), pieces_.back().size() + n);
        return true;
    }

    const Write& write_;
    std::vector<std::string_view> pieces_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;  // blocks holding bytes of pieces not yet written
    char* next_ = nullptr;
    std::size_t room_ = 0;
};

}  // namespace

bool IsSectionHeader(std::string_view trimmedLine) {
    return trimmedLine.size() >= 2 && trimmedLine.front() == '[' && trimmedLine.back() == ']';
}

void IniSectionLines::clear() {
    text_.clear();
    lengths_.clear();
    reparses_ = true;
}

namespace {

// Bytes a value that parsing should give back may not hold: line ends and
// NUL (1), and in a key also "=" (2).
constexpr auto kBreaking = [] {
    std::array<unsigned char, 256> t{};
    t[static_cast<unsigned char>('\r')] = t[static_cast<unsigned char>('\n')] = t[0] = 3;
    t[static_cast<unsigned char>('=')] = 2;
    return t;
}();

bool holdsAny(std::string_view s, unsigned char what) {
    unsigned char found = 0;
    for (char c : s) found |= kBreaking[static_cast<unsigned char>(c)];
    return (found & what) != 0;
}

bool blankAtAnEnd(std::string_view s) {
    return !s.empty() && (static_cast<unsigned char>(s.front()) <= 32 ||
                          static_cast<unsigned char>(s.back()) <= 32);
}

// Parsing the line key "=" value gives back this key and value.
bool reparses(std::string_view key, std::string_view value) {
    if (blankAtAnEnd(key) || blankAtAnEnd(value) || holdsAny(key, 3) || holdsAny(value, 1))
        return false;
    if (!key.empty() &&
        (key.front() == ';' || (key.front() == '[' && !value.empty() && value.back() == ']')))
        return false;  // a comment, or a section header
    return true;
}

}  // namespace

void IniSectionLines::add(std::string_view key, std::string_view value) {
    fits32(text_.size() + key.size() + value.size() + 3);
    if (reparses_ && !reparses(key, value)) reparses_ = false;
    text_.append(key).append(1, '=').append(value).append("\r\n");
    lengths_.emplace_back(static_cast<std::uint32_t>(key.size()),
                          static_cast<std::uint32_t>(value.size()));
}

void IniSectionLines::addInteger(std::string_view key, std::int32_t value) {
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;
    add(key, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

int IniSectionLines::addNumberedLines(std::string_view stem, std::string_view text) {
    // The key stem j is the same for every line but its digits, which
    // parsing leaves alone, and a line of a text holds no line end or NUL:
    // whether a line reads back depends on the stem and the line's ends only.
    char key[64];
    if (stem.size() > sizeof key - 16) {
        int count = 0;
        LineReader reader(text);
        std::string_view line;
        std::string numbered;
        while (reader.next(line)) {
            numbered.assign(stem).append(std::to_string(++count));
            add(numbered, line);
        }
        return count;
    }
    const bool stemReparses =
        !holdsAny(stem, 3) &&
        (stem.empty() || (static_cast<unsigned char>(stem.front()) > 32 && stem.front() != ';'));
    const bool stemOpensHeader = !stem.empty() && stem.front() == '[';
    std::memcpy(key, stem.data(), stem.size());
    int count = 0;
    LineReader reader(text);
    std::string_view line;
    while (reader.next(line)) {
        const auto [end, ec] = std::to_chars(key + stem.size(), key + sizeof key - 1, ++count);
        (void)ec;
        const auto keyLength = static_cast<std::size_t>(end - key);
        *end = '=';
        fits32(text_.size() + keyLength + line.size() + 3);
        if (reparses_ && (!stemReparses || blankAtAnEnd(line) ||
                          (stemOpensHeader && !line.empty() && line.back() == ']')))
            reparses_ = false;
        text_.append(key, keyLength + 1).append(line).append("\r\n");
        lengths_.emplace_back(static_cast<std::uint32_t>(keyLength),
                              static_cast<std::uint32_t>(line.size()));
    }
    return count;
}

namespace {

// A section as parsing found it, 12 bytes: its name and lines are offsets
// into the parsed text (the lines begin on the line after the header). A section that is looked
// into, written or moved gets a Section record of its own (`edited`), and its entry then points
// there.
struct Entry {
    static constexpr std::uint32_t kAlive = 1u << 31;
    static constexpr std::uint32_t kHasLines = 1u << 30;
    static constexpr std::uint32_t kEdited = 1u << 29;
    static constexpr std::uint32_t kLengthMask = kEdited - 1;

    std::uint32_t name = 0;  // offset of the name in the text; with kEdited, the record's index
    std::uint32_t nameAndFlags = 0;  // the name's length and the flags above
    std::uint32_t rawLength = 0;     // of the lines between this header and the next one

    bool alive() const { return (nameAndFlags & kAlive) != 0; }
    bool edited() const { return (nameAndFlags & kEdited) != 0; }
    std::uint32_t nameLength() const { return nameAndFlags & kLengthMask; }
};

// Entries in blocks of a fixed size: a million of them never move, and
// growing never holds an old and a new copy at once.
class EntryList {
public:
    std::size_t size() const { return size_; }
    Entry& operator[](std::size_t i) { return blocks_[i >> kShift][i & kMask]; }
    const Entry& operator[](std::size_t i) const { return blocks_[i >> kShift][i & kMask]; }
    void push_back(const Entry& e) {
        if ((size_ >> kShift) == blocks_.size())
            blocks_.push_back(std::make_unique<Entry[]>(std::size_t{1} << kShift));
        (*this)[size_++] = e;
    }
    /// Keeps the first `n` entries.
    void truncate(std::size_t n) {
        size_ = n;
        blocks_.resize((n + kMask) >> kShift);
    }

private:
    static constexpr std::size_t kShift = 14;
    static constexpr std::size_t kMask = (std::size_t{1} << kShift) - 1;
    std::vector<std::unique_ptr<Entry[]>> blocks_;
    std::size_t size_ = 0;
};

// Offsets into the text are 32-bit: a longer text is refused.
std::uint32_t textOffset(std::size_t n) {
    if (n >= NameIndex::kNone) throw std::runtime_error("Текст длиннее 4 ГиБ не открывается");
    return static_cast<std::uint32_t>(n);
}

// A section name shares its entry's word with the flags.
std::uint32_t nameLength(std::size_t n) {
    if (n >= Entry::kLengthMask)
        throw std::runtime_error("Имя секции длиннее 512 МиБ не открывается");
    return static_cast<std::uint32_t>(n);
}

}  // namespace

struct IniDocument::Impl {
    std::filesystem::path fileName;
    ByteBuffer bytes;  // the parsed text
    EntryList entries;
    std::vector<std::unique_ptr<Section>> edited;  // records of entries with kEdited
    // For each entry an earlier live entry of the same name; kept only once
    // a name repeats, empty (all kNone) before that.
    std::vector<std::uint32_t> previous;
    NameIndex names;  // name -> last live entry of that name
    std::size_t dead = 0;
    std::size_t textLines = 0;     // lines of the parsed text, for the size of what produce writes
    std::size_t commentLines = 0;  // lines of the parsed text skipped as comments
    // The run of parsed text that died last, as offsets: it ends at deadEnd
    // (0 for none), and the part before releasedTo was given back.
    std::size_t deadEnd = 0;
    std::size_t releasedTo = 0;

    std::string_view nameAt(std::uint32_t pos) const {
        const Entry& e = entries[pos];
        if (e.edited()) return edited[e.name]->name;
        return {bytes.data() + e.name, e.nameLength()};
    }
    auto nameOf() const {
        return [this](std::uint32_t p) { return nameAt(p); };
    }
    std::string_view rawAt(const Entry& e) const {
        return {bytes.data() + rawOffset(e), e.rawLength};
    }
    // Where the line after the header of a parsed entry begins.
    std::size_t rawOffset(const Entry& e) const {
        const char* end = bytes.data() + bytes.size();
        const char* at = findLineEnd(bytes.data() + e.name + e.nameLength(), end);
        if (at != end && *at == '\r') ++at;
        if (at != end && *at == '\n') ++at;
        return static_cast<std::size_t>(at - bytes.data());
    }
    bool holdsLines(const Entry& e) const {
        return e.edited() ? edited[e.name]->holdsLines() : (e.nameAndFlags & Entry::kHasLines) != 0;
    }

    std::uint32_t previousOf(std::uint32_t pos) const {
        return pos < previous.size() ? previous[pos] : NameIndex::kNone;
    }
    void setPrevious(std::uint32_t pos, std::uint32_t before) {
        if (before == NameIndex::kNone && pos >= previous.size()) return;
        if (pos >= previous.size()) previous.resize(entries.size(), NameIndex::kNone);
        previous[pos] = before;
    }

    std::uint32_t findPos(std::string_view name) const {
        return names.find(name, cp1251::HashNoCase(name), nameOf());
    }

    // The record of the entry at `pos`, made from the text the first time.
    Section& edit(std::uint32_t pos) {
        Entry& e = entries[pos];
        if (e.edited()) return *edited[e.name];
        auto s = std::make_unique<Section>();
        s->name = std::string(nameAt(pos));
        s->raw = rawAt(e);
        s->hasLines = (e.nameAndFlags & Entry::kHasLines) != 0;
        // Counted only if the section is taken apart: a save of what was
        // opened moves the section's text as it is.
        s->rawLineCount = kUncounted;
        e.name = static_cast<std::uint32_t>(edited.size());
        e.nameAndFlags = Entry::kAlive | Entry::kEdited;
        edited.push_back(std::move(s));
        return *edited.back();
    }

    Section* find(std::string_view name) {
        const std::uint32_t pos = findPos(name);
        return pos == NameIndex::kNone ? nullptr : &edit(pos);
    }

    // Appends a section that is not in the text, with a record of its own.
    Section& append(std::string_view name) {
        auto s = std::make_unique<Section>();
        s->name = std::string(name);
        const auto pos = textOffset(entries.size());
        Entry e;
        e.name = static_cast<std::uint32_t>(edited.size());
        e.nameAndFlags = Entry::kAlive | Entry::kEdited;
        edited.push_back(std::move(s));
        entries.push_back(e);
        setPrevious(pos, names.put(name, cp1251::HashNoCase(name), pos, nameOf()));
        return *edited.back();
    }

    void kill(std::uint32_t pos) {
        Entry& e = entries[pos];
        if (e.edited()) edited[e.name].reset();
        e.nameAndFlags &= ~Entry::kAlive;
        ++dead;
    }

    void erase(std::string_view name) {
        const std::uint64_t h = cp1251::HashNoCase(name);
        const std::uint32_t pos = names.find(name, h, nameOf());
        if (pos == NameIndex::kNone) return;
        // An earlier section of the same name becomes the one lookups find.
        names.replace(name, h, previousOf(pos), nameOf());
        const Entry& e = entries[pos];
        // Nothing reads that part of the parsed text again.
        if (!e.edited()) {
            // From the name on: the header's rest is the section's own too.
            dropText(e.name, rawOffset(e) + e.rawLength);
        } else {
            const Section& s = *edited[e.name];
            if (!s.split && !s.rawInOwn && !s.raw.empty()) {
                const auto at = static_cast<std::size_t>(s.raw.data() - bytes.data());
                dropText(at, at + s.raw.size());
            }
        }
        kill(pos);
        compactIfSparse();
    }

    // Gives back the pages of the parsed text [begin, end), which nothing
    // reads again. A rewrite kills sections one after another in file order,
    // each often too small to be worth a call alone (a name of 60 KB is 15
    // pages): the run they make together is given back instead, its whole
    // huge pages as it grows and the rest when it ends.
    void dropText(std::size_t begin, std::size_t end) {
        if (begin >= end) return;
        const char* at = bytes.data();
        if (deadEnd == 0 || begin < deadEnd || !onlyHeaderLead(deadEnd, begin)) {
            if (deadEnd != 0) bytes.releasePages(at + releasedTo, at + deadEnd);
            releasedTo = begin;
        }
        deadEnd = end;
        if (deadEnd - releasedTo >= 2 * ByteBuffer::kHugePage)
            releasedTo = static_cast<std::size_t>(
                bytes.releaseHugePages(at + releasedTo, at + deadEnd) - at);
    }
    // True when [from, to) holds only what goes before a section's name in
    // its header line: blanks and "[". Any section alive in between has a
    // "]" there, so the text around it is never joined across it.
    bool onlyHeaderLead(std::size_t from, std::size_t to) const {
        for (std::size_t i = from; i < to; ++i) {
            const auto c = static_cast<unsigned char>(bytes.data()[i]);
            if (c > 32 && c != '[') return false;
        }
        return true;
    }

    // Moves the last section of that name, which is at `pos`, to the end.
    std::uint32_t moveToEnd(std::string_view name, std::uint32_t pos) {
        const auto end = textOffset(entries.size());
        const Entry e = entries[pos];
        entries.push_back(e);
        setPrevious(end, previousOf(pos));
        names.replace(name, cp1251::HashNoCase(name), end, nameOf());
        // The record, if any, now belongs to the entry at the end.
        entries[pos].nameAndFlags &= ~(Entry::kAlive | Entry::kEdited);
        ++dead;
        if (compactIfSparse()) return findPos(name);
        return end;
    }

    // Drops the dead entries so a long run of erase-and-rewrite stays linear;
    // true when positions changed.
    bool compactIfSparse() {
        if (dead <= 64 || dead * 2 <= entries.size()) return false;
        std::size_t live = 0;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].alive()) entries[live++] = entries[i];
        entries.truncate(live);
        dead = 0;
        reindex();
        return true;
    }

    // Indexes every live entry, in order, in an index sized once.
    void reindex() {
        names.clear();
        previous.clear();
        names.reserve(entries.size(), nameOf());
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].alive()) continue;
            const std::string_view name = nameAt(i);
            setPrevious(i, names.put(name, cp1251::HashNoCase(name), i, nameOf()));
        }
    }

    // Parsing finds the section headers only; the lines between them stay
    // text until something asks for them. The text may arrive in pieces and
    // its bytes move in between, so the scan keeps offsets.
    struct Scan {
        std::size_t pos = 0;                       // the first byte not yet taken as a line
        std::size_t searched = 0;                  // no line end in [pos, searched)
        std::size_t end = std::string_view::npos;  // where a NUL byte ended the text
        bool inSection = false;
        std::size_t rawBegin = 0;
    };
    void scan(Scan& sc, std::string_view text, bool atEnd);
    void take(Scan& sc, const char* base, std::string_view line, std::size_t next);
    void closeSection(Scan& sc, std::size_t rawEnd);
    void finishScan(Scan& sc);

    template <class Out>
    void produce(Out& out) const;
};

void IniDocument::Impl::closeSection(Scan& sc, std::size_t rawEnd) {
    if (!sc.inSection) return;
    Entry& e = entries[entries.size() - 1];
    e.rawLength = textOffset(rawEnd - sc.rawBegin);
}

void IniDocument::Impl::take(Scan& sc, const char* base, std::string_view line, std::size_t next) {
    ++textLines;
    const unsigned char first = line.empty() ? 0 : static_cast<unsigned char>(line[0]);
    if (first > 32 && first != ';' && first != '[') {
        if (sc.inSection) entries[entries.size() - 1].nameAndFlags |= Entry::kHasLines;
        return;
    }
    const std::string_view trimmed = TrimView(line);
    if (trimmed.empty()) return;
    if (trimmed[0] == ';') {
        ++commentLines;
        return;
    }
    if (IsSectionHeader(trimmed)) {
        closeSection(sc, static_cast<std::size_t>(line.data() - base));
        const std::string_view name = TrimView(trimmed.substr(1, trimmed.size() - 2));
        Entry e;
        e.name = textOffset(static_cast<std::size_t>(name.data() - base));
        e.nameAndFlags = Entry::kAlive | nameLength(name.size());
        textOffset(entries.size());
        entries.push_back(e);
        sc.inSection = true;
        sc.rawBegin = next;
        return;
    }
    if (sc.inSection) entries[entries.size() - 1].nameAndFlags |= Entry::kHasLines;
}

void IniDocument::Impl::scan(Scan& sc, std::string_view text, bool atEnd) {
    if (sc.end != std::string_view::npos) return;
    // Offsets into the text are 32-bit.
    if (text.size() >= NameIndex::kNone)
        throw std::runtime_error("Текст длиннее 4 ГиБ не открывается");
    const char* base = text.data();
    const char* lim = base + text.size();
    const auto offset = [&](const char* at) { return static_cast<std::size_t>(at - base); };
    for (;;) {
        const char* p = base + sc.pos;
        const char* e = findLineEnd(base + (sc.searched > sc.pos ? sc.searched : sc.pos), lim);
        if (e == lim) {
            if (!atEnd) {
                sc.searched = offset(lim);
                return;
            }
            if (p != lim) take(sc, base, std::string_view(p, offset(lim) - sc.pos), offset(lim));
            sc.pos = sc.searched = offset(lim);
            return;
        }
        if (*e == '\0') {
            if (e != p) take(sc, base, std::string_view(p, offset(e) - sc.pos), offset(e));
            sc.pos = sc.searched = sc.end = offset(e);
            return;
        }
        const char* next = e + 1;
        if (*e == '\r') {
            // CR LF or CR alone: the next piece tells.
            if (next == lim && !atEnd) {
                sc.searched = offset(e);
                return;
            }
            if (next != lim && *next == '\n') ++next;
        }
        take(sc, base, std::string_view(p, offset(e) - sc.pos), offset(next));
        sc.pos = sc.searched = offset(next);
    }
}

void IniDocument::Impl::finishScan(Scan& sc) {
    closeSection(sc, sc.end != std::string_view::npos ? sc.end : bytes.size());
    reindex();
}

template <class Out>
void IniDocument::Impl::produce(Out& out) const {
    std::size_t size = textLines;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (!e.alive()) continue;
        if (!e.edited()) {
            // A line's stored form and CR LF take at most one byte more than
            // the line and its line end took in the text.
            size += e.nameLength() + 6 + e.rawLength;
            continue;
        }
        const Section& s = *edited[e.name];
        size += s.name.size() + 6;
        if (s.split) {
            for (const Line& l : s.lines) size += l.length() + 2;
        } else {
            // A section of the text has its lines in textLines already.
            size += s.raw.size() + (s.rawLineCount == kUncounted ? 0 : s.rawLineCount) + 1;
        }
    }
    out.reserve(size);

    const char* runBegin = nullptr;
    const char* runEnd = nullptr;
    const auto flush = [&] {
        if (runBegin != runEnd) out.append(runBegin, static_cast<std::size_t>(runEnd - runBegin));
        runBegin = runEnd = nullptr;
    };
    // Lines that already stand as produce writes them, one after another,
    // are copied in one piece.
    const auto take = [&](const char* begin, const char* end) {
        if (begin != runEnd) {
            flush();
            runBegin = begin;
        }
        runEnd = end;
    };
    const std::string_view text = bytes.view();
    // The text's part of a section as parse left it, or as a record holds it.
    const auto writeRaw = [&](std::string_view raw) {
        walkRaw(raw, [&](const RawLine& l) {
            if (l.producedAsIs()) {
                take(l.line.data(), l.next);
                return;
            }
            flush();
            if (l.hasKey()) {
                out.append(l.key.data(), l.key.size());
                out.append("=", 1);
                out.append(l.value.data(), l.value.size());
            } else {
                out.append(l.trimmed.data(), l.trimmed.size());
            }
            out.append("\r\n", 2);
        });
    };
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (!e.alive()) continue;
        const Section* s = e.edited() ? edited[e.name].get() : nullptr;
        const std::string_view name = nameAt(i);
        const std::string_view raw = s == nullptr ? rawAt(e) : s->raw;
        const bool inText = s == nullptr || (!s->split && !s->rawInOwn && s->raw.data() != nullptr);
        // The header line as it stands in the text, when it is what is written.
        const std::size_t header = name.size() + 4;
        const char* headerAt = nullptr;
        if (inText && static_cast<std::size_t>(raw.data() - text.data()) >= header)
            headerAt = raw.data() - header;
        if (headerAt != nullptr && headerAt[0] == '[' &&
            std::memcmp(headerAt + 1, name.data(), name.size()) == 0 &&
            std::memcmp(headerAt + 1 + name.size(), "]\r\n", 3) == 0) {
            out.append(headerAt, header);
        } else {
            out.append("[", 1);
            out.append(name.data(), name.size());
            out.append("]\r\n", 3);
        }
        const std::size_t producedAsIs = s == nullptr ? std::string_view::npos : s->producedAsIs;
        if (s != nullptr && s->split) {
            for (const Line& l : s->lines) {
                const char* begin = s->own.data() + l.off;
                take(begin, begin + l.length() + 2);
            }
        } else if (producedAsIs != std::string_view::npos) {
            out.append(raw.data(), producedAsIs);
        } else {
            writeRaw(raw);
        }
        flush();
        // The empty line after the section, from the text where it stands there.
        if (producedAsIs != std::string_view::npos && raw.size() >= producedAsIs + 2 &&
            raw[producedAsIs] == '\r' && raw[producedAsIs + 1] == '\n')
            out.append(raw.data() + producedAsIs, 2);
        else
            out.append("\r\n", 2);
    }
}

IniDocument::IniDocument() : impl_(std::make_unique<Impl>()) {}

IniDocument::IniDocument(std::filesystem::path fileName) : impl_(std::make_unique<Impl>()) {
    impl_->fileName = std::move(fileName);
    if (!FileExists(impl_->fileName)) return;
    // Each piece is scanned right after it is read, while it is still in the cache.
    Impl::Scan sc;
    ByteBuffer bytes = ReadFileBuffer(impl_->fileName, [&](const ByteBuffer& read, bool atEnd) {
        impl_->scan(sc, read.view(), atEnd);
    });
    impl_->bytes = std::move(bytes);
    impl_->finishScan(sc);
}

IniDocument::~IniDocument() = default;
IniDocument::IniDocument(IniDocument&&) noexcept = default;
IniDocument& IniDocument::operator=(IniDocument&&) noexcept = default;

void IniDocument::parse(std::string_view text) {
    // Built apart and swapped in: `text` may be a view into this document.
    auto fresh = std::make_unique<Impl>();
    fresh->fileName = impl_->fileName;
    ByteBuffer copy;
    copy.reserve(text.size());
    // Copied and scanned piece by piece, while each piece is in the cache.
    Impl::Scan sc;
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    for (std::size_t at = 0; at < text.size(); at += kPiece) {
        copy.append(text.substr(at, kPiece));
        fresh->scan(sc, copy.view(), false);
    }
    fresh->scan(sc, copy.view(), true);
    fresh->bytes = std::move(copy);
    fresh->finishScan(sc);
    impl_ = std::move(fresh);
}

void IniDocument::parseTextOf(const IniDocument& other) {
    auto fresh = std::make_unique<Impl>();
    fresh->fileName = impl_->fileName;
    ByteBuffer text;
    other.impl_->produce(text);
    Impl::Scan sc;
    fresh->scan(sc, text.view(), true);
    fresh->bytes = std::move(text);
    fresh->finishScan(sc);
    impl_ = std::move(fresh);
}

std::size_t IniDocument::commentLines() const {
    return impl_->commentLines;
}

void IniDocument::forgetCommentLines() {
    impl_->commentLines = 0;
}

std::string IniDocument::produce() const {
    std::string out;
    impl_->produce(out);
    return out;
}

bool IniDocument::sectionExists(std::string_view section) const {
    const std::uint32_t pos = impl_->findPos(section);
    return pos != NameIndex::kNone && impl_->holdsLines(impl_->entries[pos]);
}

bool IniDocument::keyExists(std::string_view section, std::string_view key) const {
    std::string_view ignored;
    return findValue(section, key, ignored);
}

bool IniDocument::findValue(std::string_view section, std::string_view key,
                            std::string_view& value) const {
    Section* s = impl_->find(section);
    if (s == nullptr) return false;
    s->takeApart();
    const std::uint32_t pos =
        s->keys.find(key, cp1251::HashNoCase(key), [s](std::uint32_t p) { return s->keyAt(p); });
    if (pos == NameIndex::kNone) return false;
    value = s->valueOf(s->lines[pos]);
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
    return ParseInt32(v).value_or(defaultValue);
}

bool IniDocument::readFlag(std::string_view section, std::string_view key,
                           bool defaultValue) const {
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniDocument::writeText(std::string_view section, std::string_view key,
                            std::string_view value) {
    Section* s = impl_->find(section);
    if (s == nullptr) {
        s = &impl_->append(section);
        s->split = true;
    }
    s->takeApart();
    const auto keyAt = [s](std::uint32_t p) { return s->keyAt(p); };
    const std::uint64_t h = cp1251::HashNoCase(key);
    const std::uint32_t pos = s->keys.find(key, h, keyAt);
    const Line line = s->store(key, value);
    if (pos != NameIndex::kNone) {
        s->garbage += s->lines[pos].length() + 2;
        s->lines[pos] = line;
        s->tidy();
        return;
    }
    s->lines.push_back(line);
    s->keys.put(key, h, static_cast<std::uint32_t>(s->lines.size() - 1), keyAt);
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

void IniDocument::replaceSection(std::string_view section, const IniSectionLines& lines) {
    replaceSection(section, lines, nullptr);
}

void IniDocument::replaceSection(std::string_view section, IniSectionLines&& lines) {
    replaceSection(section, lines, &lines.text_);
}

void IniDocument::replaceSection(std::string_view section, const IniSectionLines& lines,
                                 std::string* movable) {
    Impl& d = *impl_;
    if (lines.lengths_.empty()) {
        d.erase(section);
        return;
    }
    const std::uint32_t pos = d.names.find(section, cp1251::HashNoCase(section), d.nameOf());
    if (pos != NameIndex::kNone) {
        const Entry& e = d.entries[pos];
        const Section* record = e.edited() ? d.edited[e.name].get() : nullptr;
        // Saving what was opened: the section's text is already these lines.
        if (lines.reparses_ && (record == nullptr || !record->split) &&
            d.previousOf(pos) == NameIndex::kNone &&
            rawHolds(record == nullptr ? d.rawAt(e) : record->raw, lines.text_)) {
            Section& s = d.edit(d.moveToEnd(section, pos));
            s.name = std::string(section);
            s.producedAsIs = lines.text_.size();
            return;
        }
        d.erase(section);
    }
    if (d.find(section) != nullptr) {
        // An earlier section of that name takes the lines, as writeText puts them.
        std::size_t at = 0;
        for (const auto& [keyLength, valueLength] : lines.lengths_) {
            const std::string_view key(lines.text_.data() + at, keyLength);
            const std::string_view value(lines.text_.data() + at + keyLength + 1, valueLength);
            writeText(section, key, value);
            at += keyLength + 1 + valueLength + 2;
        }
        return;
    }
    Section& s = d.append(section);
    // A text of a megabyte or more (one long name or line) is not held twice.
    if (movable != nullptr && movable->size() >= (std::size_t{1} << 20))
        s.own = std::move(*movable);
    else
        s.own = lines.text_;
    if (lines.reparses_) {
        // Left as text, as if parsed: it is taken apart only when looked into.
        s.rawInOwn = true;
        s.raw = s.own;
        s.hasLines = !lines.lengths_.empty();
        s.rawLineCount = lines.lengths_.size();
        s.producedAsIs = s.own.size();
        return;
    }
    s.split = true;
    s.lines.reserve(lines.lengths_.size());
    std::uint32_t at = 0;
    for (const auto& [keyLength, valueLength] : lines.lengths_) {
        s.lines.push_back({at, keyLength, valueLength});
        s.index(static_cast<std::uint32_t>(s.lines.size() - 1));
        at += keyLength + 1 + valueLength + 2;
    }
}

std::vector<std::string> IniDocument::sectionValues(std::string_view section) const {
    std::vector<std::string> values;
    forEachLine(section, [&](const IniLine& l) { values.emplace_back(l.value); });
    return values;
}

std::vector<std::string> IniDocument::sectionNames() const {
    const Impl& d = *impl_;
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < d.entries.size(); ++i)
        if (d.entries[i].alive()) names.emplace_back(d.nameAt(i));
    return names;
}

void IniDocument::forEachSectionName(
    const std::function<void(std::string_view, bool)>& visit) const {
    const Impl& d = *impl_;
    for (std::uint32_t i = 0; i < d.entries.size(); ++i) {
        const Entry& e = d.entries[i];
        if (e.alive()) visit(d.nameAt(i), d.holdsLines(e));
    }
}

void IniDocument::forEachSection(
    const std::function<void(std::string_view, const std::vector<IniLine>&)>& visit) const {
    const Impl& d = *impl_;
    std::vector<IniLine> lines;
    std::string scratch;
    const auto keep = [&](const IniLine& l) { lines.push_back(l); };
    for (std::uint32_t i = 0; i < d.entries.size(); ++i) {
        const Entry& e = d.entries[i];
        if (!e.alive()) continue;
        lines.clear();
        if (!e.edited()) {
            visitRawLines(d.rawAt(e), scratch, true, keep);
        } else {
            const Section& s = *d.edited[e.name];
            if (s.split) lines.reserve(s.lines.size());
            s.visitLines(scratch, true, keep);
        }
        visit(d.nameAt(i), lines);
    }
}

bool IniDocument::forEachLine(std::string_view section,
                              const std::function<void(const IniLine&)>& visit) const {
    const Impl& d = *impl_;
    const std::uint32_t pos = d.findPos(section);
    if (pos == NameIndex::kNone) return false;
    std::string scratch;
    const Entry& e = d.entries[pos];
    if (e.edited())
        d.edited[e.name]->visitLines(scratch, false, visit);
    else
        visitRawLines(d.rawAt(e), scratch, false, visit);
    return true;
}

const std::filesystem::path& IniDocument::fileName() const {
    return impl_->fileName;
}

void IniDocument::save() const {
    save(ContentProducer());
}

void IniDocument::save(const ContentProducer& tail) const {
    if (impl_->fileName.empty()) throw std::logic_error("document is tied to no file");
    SaveFile(impl_->fileName, [&](const PieceSink::Write& write) {
        PieceSink text(write);
        impl_->produce(text);
        text.finish();
        if (tail) tail(write);
    });
}

}  // namespace ats
