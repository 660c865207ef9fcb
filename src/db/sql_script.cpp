/*
 * Turns an embedded script into the list of statements an update runs. The cut is made at every
 * caret byte with no look at SQL syntax, so a caret inside a literal or a comment ends a statement
 * too.
 */
#include "db/sql_script.h"

#include "db/res_utils.h"

namespace ats::db {

std::string ReleaseUpdateText(int release) {
    // The closing caret is needed: SplitSqlStatements drops what follows the last one, and this
    // update with it.
    return "\r\nUPDATE DBOPTIONS SET MINVALUE=" + std::to_string(release) +
           " WHERE (OPTIONNAME='DBRELEASE')^";
}

std::string ScriptTextForRelease(int release) {
    std::string text = LoadSqlScript(release, false);
    if (text.empty()) {
        return text;
    }
    if (release > 0) {
        text += ReleaseUpdateText(release);
    }
    return text;
}

std::string TrimBlanksAndControls(std::string_view text) {
    // Without the cast, CP1251 letters from 0x80 up would be negative where char is signed and
    // would be trimmed as blanks.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin])) {
        ++begin;
    }
    while (end > begin && blank(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> SplitSqlStatements(std::string_view text) {
    std::vector<std::string> statements;
    for (std::size_t caret = text.find('^'); caret != std::string_view::npos;
         caret = text.find('^')) {
        statements.push_back(TrimBlanksAndControls(text.substr(0, caret)));
        text.remove_prefix(caret + 1);
    }
    return statements;
}

}  // namespace ats::db
