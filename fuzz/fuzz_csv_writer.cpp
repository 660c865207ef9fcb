// Any fields through the CSV writer of `ats-config matrix --csv`. Read back
// by a strict RFC 4180 reader, every record must give the fields written,
// in safe mode with the apostrophe before exactly those a spreadsheet would
// take for formulas, and no record may vanish as an empty line.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csv.h"

namespace {

using Record = std::vector<std::string>;

// Records of RFC 4180 text with CR LF after each; aborts on anything else.
std::vector<Record> readCsv(std::string_view text) {
    std::vector<Record> records;
    std::size_t i = 0;
    while (i < text.size()) {
        // An empty line is no record to a reader: it would be dropped.
        if (text.substr(i, 2) == "\r\n") std::abort();
        Record record;
        for (;;) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                for (++i;; ++i) {
                    if (i >= text.size()) std::abort();
                    if (text[i] == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    field += text[i];
                }
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\r') {
                    if (text[i] == '"' || text[i] == '\n') std::abort();
                    field += text[i++];
                }
            }
            record.push_back(std::move(field));
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            if (text.substr(i, 2) != "\r\n") std::abort();
            i += 2;
            break;
        }
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool raw = (data[0] & 1) != 0;
    // The rest: records split at 0x1E, fields at 0x1F.
    std::vector<Record> records(1, Record(1));
    for (std::size_t i = 1; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\x1e')
            records.emplace_back(1);
        else if (c == '\x1f')
            records.back().emplace_back();
        else
            records.back().back() += c;
    }
    std::ostringstream out;
    for (const Record& r : records) ats::cli::WriteCsvRecord(out, r, raw);
    const std::string text = out.str();
    const std::vector<Record> back = readCsv(text);
    if (back.size() != records.size()) std::abort();
    for (std::size_t r = 0; r < records.size(); ++r) {
        if (back[r].size() != records[r].size()) std::abort();
        for (std::size_t f = 0; f < records[r].size(); ++f) {
            const std::string& written = records[r][f];
            const std::string& read = back[r][f];
            if (raw || !ats::cli::CsvLooksLikeFormula(written)) {
                if (read != written) std::abort();
            } else if (read != "'" + written) {
                std::abort();
            }
            if (!raw && ats::cli::CsvLooksLikeFormula(read)) std::abort();
        }
    }
    return 0;
}
