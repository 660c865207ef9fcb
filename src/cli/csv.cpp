#include "cli/csv.h"

namespace ats::cli {

bool CsvLooksLikeFormula(std::string_view text) {
    return !text.empty() &&
           std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

std::string CsvField(std::string_view text, bool raw) {
    std::string cell;
    if (!raw && CsvLooksLikeFormula(text)) cell = "'";
    cell += text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (char c : cell) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

void WriteCsvRecord(std::ostream& out, const std::vector<std::string>& fields, bool raw) {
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

}  // namespace ats::cli
