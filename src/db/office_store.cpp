#include "db/office_store.h"

#include <stdexcept>

#include "db/firebird.h"
#include "db/session.h"

namespace ats::db {

bool IsBlankIdentifier(std::string_view identifier) {
    for (unsigned char c : identifier)
        if (c > ' ') return false;
    return true;
}

void OfficeStore::list(int dataType, const std::function<void(std::string)>& onIdentifier) {
    session_.query(
        "SELECT PKEY FROM TB_OFFICE_DATA WHERE DATATYPE=?",
        [&](Statement& st) { st.bindInteger(0, dataType); },
        [&](Statement& st) { onIdentifier(st.text(0)); });
}

std::vector<std::string> OfficeStore::list() {
    std::vector<std::string> ids;
    list(kTransitDataType, [&](std::string id) { ids.push_back(std::move(id)); });
    return ids;
}

std::optional<std::string> OfficeStore::load(std::string_view identifier) {
    // The procedure always answers with one row; its text is NULL when
    // nothing is stored.
    bool gotRow = false;
    std::optional<std::string> text;
    session_.query(
        "SELECT OUTDATA FROM SP_GETDATABYID(?)", [&](Statement& st) { st.bindText(0, identifier); },
        [&](Statement& st) {
            if (gotRow) return;
            gotRow = true;
            text = st.optionalBlobText(0);
        });
    return text;
}

void OfficeStore::store(std::string_view identifier, std::string_view text, int dataType) {
    if (IsBlankIdentifier(identifier)) throw std::invalid_argument(kBlankIdentifierMessage);
    session_.query("SELECT * FROM SP_SETDATABYID(?, ?, ?)", [&](Statement& st) {
        st.bindText(0, identifier);
        st.bindInteger(1, dataType);
        st.bindBlobText(2, text);
    });
}

std::optional<std::string> OfficeStore::peek(std::string_view identifier) {
    std::optional<std::string> text;
    session_.query(
        "SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY=?",
        [&](Statement& st) { st.bindText(0, identifier); },
        [&](Statement& st) { text = st.optionalBlobText(0); });
    return text;
}

bool OfficeStore::storeIf(
    std::string_view identifier, std::string_view text,
    const std::function<bool(const std::optional<std::string>& stored)>& stillExpected,
    int dataType) {
    if (IsBlankIdentifier(identifier)) throw std::invalid_argument(kBlankIdentifierMessage);
    if (session_.inTransaction()) session_.commit();
    session_.startTransaction();
    try {
        std::optional<std::string> stored;
        session_.query(
            "SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY=? WITH LOCK",
            [&](Statement& st) { st.bindText(0, identifier); },
            [&](Statement& st) { stored = st.optionalBlobText(0); });
        if (!stillExpected(stored)) {
            session_.rollback();
            return false;
        }
        session_.query("SELECT * FROM SP_SETDATABYID(?, ?, ?)", [&](Statement& st) {
            st.bindText(0, identifier);
            st.bindInteger(1, dataType);
            st.bindBlobText(2, text);
        });
        session_.commit();
        return true;
    } catch (...) {
        if (session_.connected() && session_.inTransaction()) {
            try {
                session_.rollback();
            } catch (...) {
                // The error that brought us here is the one to report.
            }
        }
        throw;
    }
}

}  // namespace ats::db
