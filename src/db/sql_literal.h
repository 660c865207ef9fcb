#pragma once

#include <string>
#include <string_view>

namespace ats::db {

/// `text` as a quoted SQL string literal: enclosed in single quotes, every single quote doubled.
/// For the statements that cannot take parameters; everything else binds its values.
std::string QuoteSqlLiteral(std::string_view text);

/// The database-creation statement for execute-immediate:
/// CREATE DATABASE '<name>' USER '<user>' PASSWORD '<password>' PAGE_SIZE 4096 DEFAULT CHARACTER
/// SET WIN1251, each of the three values quoted by QuoteSqlLiteral.
std::string BuildCreateDatabaseSql(std::string_view name, std::string_view user,
                                   std::string_view password);

}  // namespace ats::db
