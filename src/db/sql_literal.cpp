/*
 * Builds SQL text by joining strings, doubling single quotes so that a value cannot end its
 * literal early.
 */
#include "db/sql_literal.h"

namespace ats::db {

std::string QuoteSqlLiteral(std::string_view text) {
    std::string quoted;
    // Room for the outer quotes; doubled inner ones may still grow the string. O'Neil becomes
    // 'O''Neil'.
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    for (char c : text) {
        if (c == '\'') {
            quoted += '\'';
        }
        quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string BuildCreateDatabaseSql(std::string_view name, std::string_view user,
                                   std::string_view password) {
    return "CREATE DATABASE " + QuoteSqlLiteral(name) + " USER " + QuoteSqlLiteral(user) +
           " PASSWORD " + QuoteSqlLiteral(password) +
           " PAGE_SIZE 4096 DEFAULT CHARACTER SET WIN1251";
}

}  // namespace ats::db
