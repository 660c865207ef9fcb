#pragma once

// How the update run cuts a script into statements.

#include <string>
#include <string_view>
#include <vector>

namespace ats::db {

/// The release update that the update run appends to script n (n > 0), CR LF first:
/// "\r\nUPDATE DBOPTIONS SET MINVALUE=<n> WHERE (OPTIONNAME='DBRELEASE')^".
std::string ReleaseUpdateText(int release);

/// The text the update run executes for release n: script n, plus ReleaseUpdateText(n) when
/// n > 0 (script 0 records its release itself). Empty when the script does not exist.
std::string ScriptTextForRelease(int release);

/// `text` without leading and trailing blanks and control characters (bytes up to 0x20).
std::string TrimBlanksAndControls(std::string_view text);

/// The statements of `text`: every part before a "^", trimmed; text after the last "^" is
/// ignored. A part that trims to nothing stays in the list as an empty statement.
std::vector<std::string> SplitSqlStatements(std::string_view text);

}  // namespace ats::db
