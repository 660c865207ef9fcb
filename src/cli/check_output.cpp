#include "cli/check_output.h"

#include <cstdio>

#include "cli/config_json.h"
#include "config/cp1251.h"

namespace ats::cli {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 16;

// Text as it is, a piece at a time: the writer's buffer takes whatever it is
// given whole before it goes out.
void raw(JsonTextWriter& w, std::string_view text) {
    for (std::size_t at = 0; at < text.size(); at += kPiece) w.raw(text.substr(at, kPiece));
}

// CP1251 text as UTF-8, converted a piece at a time.
void utf8(JsonTextWriter& w, std::string_view cp1251Text) {
    for (std::size_t at = 0; at < cp1251Text.size(); at += kPiece)
        w.raw(cp1251::ToUtf8(cp1251Text.substr(at, kPiece)));
}

// A UTF-8 text as a JSON string, escaped as the JSON library's dump() does
// (no escape for bytes from 0x7F on).
void utf8String(JsonTextWriter& w, std::string_view text) {
    w.raw("\"");
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        raw(w, text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
            case '"':
                w.raw("\\\"");
                break;
            case '\\':
                w.raw("\\\\");
                break;
            case '\b':
                w.raw("\\b");
                break;
            case '\t':
                w.raw("\\t");
                break;
            case '\n':
                w.raw("\\n");
                break;
            case '\f':
                w.raw("\\f");
                break;
            case '\r':
                w.raw("\\r");
                break;
            default: {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                w.raw(escape);
            }
        }
    }
    raw(w, text.substr(plain));
    w.raw("\"");
}

}  // namespace

FindingWriter::FindingWriter(std::ostream& out, bool json)
    : w_(std::make_unique<JsonTextWriter>(out)), json_(json) {}

// What was written stays written when the check ends in an error.
FindingWriter::~FindingWriter() {
    w_->flush();
}

void FindingWriter::write(const ConfigurationFinding& f) {
    JsonTextWriter& w = *w_;
    if (!json_) {
        w.raw(FindingLevelName(f.level));
        w.raw(" ");
        w.raw(FindingKindName(f.kind));
        if (!f.section.empty()) {
            w.raw(" ");
            utf8(w, f.section);
        }
        if (f.key) {
            w.raw("/");
            utf8(w, *f.key);
        }
        w.raw(": ");
        raw(w, f.message);
        w.raw("\n");
        return;
    }
    // Each element as the array's dump(2) lays it out: indented one level.
    w.raw(first_ ? "[\n  {\n    \"level\": \"" : ",\n  {\n    \"level\": \"");
    first_ = false;
    w.raw(FindingLevelName(f.level));
    w.raw("\",\n    \"kind\": \"");
    w.raw(FindingKindName(f.kind));
    w.raw("\",\n    \"section\": ");
    w.string(f.section);
    w.raw(",\n    \"key\": ");
    if (f.key)
        w.string(*f.key);
    else
        w.raw("null");
    w.raw(",\n    \"message\": ");
    utf8String(w, f.message);
    w.raw("\n  }");
}

void FindingWriter::finish() {
    if (json_) w_->raw(first_ ? "[]\n" : "\n]\n");
    w_->flush();
}

}  // namespace ats::cli
