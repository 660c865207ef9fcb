/*
 * Turns fields into CSV records on a stream. Each field is first tested for a formula-like start,
 * then for characters that force quoting, so an added apostrophe ends up inside the quotes. One
 * record writer builds each cell as a string through CsvField; the other applies the same rules
 * while streaming converted pieces.
 */
#include "cli/csv.h"

#include "config/cp1251.h"

namespace ats::cli {

bool CsvLooksLikeFormula(std::string_view text) {
    // The empty test must come first: front() on an empty view is undefined.
    return !text.empty() &&
           std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

std::string CsvField(std::string_view text, bool raw) {
    // Built by appending characters: GCC's overlap warning misfires on a
    // short literal assigned and then appended to under the sanitizers.
    const bool mark = !raw && CsvLooksLikeFormula(text);
    std::string cell;
    cell.reserve(text.size() + 1);
    if (mark) cell.push_back('\'');
    cell.append(text.data(), text.size());
    // With raw false, =1,2 becomes '=1,2 and leaves as "'=1,2"; a plain -5 becomes '-5 without
    // quotes.
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted;
    quoted.reserve(cell.size() + 2);
    quoted.push_back('"');
    for (char c : cell) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

void WriteCsvRecord(std::ostream& out, const std::vector<std::string>& fields, bool raw) {
    // Only a lone empty field needs this; two empty ones already give a comma.
    if (fields.size() == 1 && fields.front().empty()) {
        out << "\"\"\r\n";
        return;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out << ',';
        out << CsvField(fields[i], raw);
    }
    out << "\r\n";
}

void WriteCp1251CsvRecord(std::ostream& out, const std::vector<std::string_view>& fields,
                          bool raw) {
    if (fields.size() == 1 && fields.front().empty()) {
        out << "\"\"\r\n";
        return;
    }
    std::string piece;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out << ',';
        const std::string_view text = fields[i];
        // The bytes that decide the mark and the quoting are ASCII, the same
        // in CP1251 and in UTF-8.
        const bool mark = !raw && CsvLooksLikeFormula(text);
        // Decided over the whole field, because the opening quote goes out before the first piece
        // is converted.
        const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos;
        if (quoted) out << '"';
        if (mark) out << '\'';
        constexpr std::size_t kPiece = std::size_t{1} << 16;
        // CP1251 has one byte per character, so a cut at any offset splits none.
        for (std::size_t at = 0; at < text.size(); at += kPiece) {
            piece = cp1251::ToUtf8(text.substr(at, kPiece));
            if (quoted) {
                // Stepping by 2 passes the inserted quote and the original: a"b has q = 1, becomes
                // a""b, and the search resumes at 3.
                for (std::size_t q = piece.find('"'); q != std::string::npos;
                     q = piece.find('"', q + 2))
                    piece.insert(q, 1, '"');
            }
            out << piece;
        }
        if (quoted) out << '"';
    }
    out << "\r\n";
}

}  // namespace ats::cli
