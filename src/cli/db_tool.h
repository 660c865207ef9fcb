#pragma once

#include <iosfwd>
#include <string>

#include "db/office_history.h"

// What the db commands do around their work, for the commands beside them
// that reach a database too (plan, apply, confirm, pending, rollback): the
// login, the bounded connect, the session a signal cancels, who stores.
namespace ats::db {
class DbSession;
}

namespace ats::cli {

class ParsedArgs;

/// The login of a command line: --user (SYSDBA when not given), the
/// password from --password-file (read here), --timeout in seconds (0: none).
struct DbLogin {
    std::string user = "SYSDBA";
    std::string password;
    int timeout = 0;
};
DbLogin ReadDbLogin(const ParsedArgs& args, std::istream& in);

/// Connects as the db commands do: the connect bounded by the settings'
/// ConnectTimeout (or the command's --timeout), and every later call by
/// CallTimeout unless --timeout bounds the whole command.
void ConnectForTool(db::DbSession& session, const std::string& database, const DbLogin& login);

/// Makes `session` the one a SIGINT, SIGTERM or the time limit cancels
/// (null: none), as the db commands' own sessions are.
void SetInterruptedSession(db::DbSession* session);

/// The comment given on the command line as it is stored (CP1251); refused
/// with a Russian sentence when CP1251 cannot hold it, it holds a control
/// character or it is longer than the column.
std::string MessageArgument(const std::string& utf8);

/// This program's side of a store: `message` (CP1251), the user and the
/// computer it runs on.
db::StoreNote StoreNoteOf(const std::string& message);

}  // namespace ats::cli
