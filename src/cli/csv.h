#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// RFC 4180 CSV as the tool writes it for spreadsheets.
namespace ats::cli {

/// True when a spreadsheet would take a cell beginning like `text` for a
/// formula (or strip what begins it): "=", "+", "-", "@", a tab, a CR.
bool CsvLooksLikeFormula(std::string_view text);

/// One field: with `raw` false, a text CsvLooksLikeFormula finds gets a
/// leading apostrophe, the spreadsheets' own mark for "text, not a formula";
/// then the field is quoted when it holds a comma, a quote or a line break,
/// quotes doubled. With `raw` the text goes exactly as it is (quoted as needed).
std::string CsvField(std::string_view text, bool raw);

/// One record: the fields, commas between, CR LF after. A record of one
/// empty field is written as "" so that readers, which drop empty lines,
/// keep it.
void WriteCsvRecord(std::ostream& out, const std::vector<std::string>& fields, bool raw);

/// As WriteCsvRecord with fields of CP1251 text, written as UTF-8 a piece at
/// a time: no field is converted or copied whole.
void WriteCp1251CsvRecord(std::ostream& out, const std::vector<std::string_view>& cp1251Fields,
                          bool raw);

}  // namespace ats::cli
