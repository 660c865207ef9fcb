/*
 * Holds one database attachment for the life of a PlainClient and runs each write or read in a
 * transaction of its own on it. The row holds only a BLOB id: write fills a new BLOB and then
 * points TEXTDATA at it, and read fetches the id and drains the BLOB behind it. A status vector
 * that reports an error becomes an exception in checkStatus.
 */
#pragma once

// A plain client program of the settings database for the benches' baselines:
// it writes and reads an office's text BLOB with the client library's own
// calls, in segments as large as it takes, over the in-process engine.
#include <ibase.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "db/fb_test_support.h"

namespace ats::bench {

// An error has 1 in the first element and a nonzero code in the second; anything else passes. Each
// fb_interpret call writes one message and moves the local pointer on, returning 0 at the end, so
// a chain of two reads "attach: first: second".
inline void checkStatus(const ISC_STATUS* status, const char* what) {
    if (status[0] == 1 && status[1] != 0) {
        char text[512];
        const ISC_STATUS* vector = status;
        std::string message = what;
        while (fb_interpret(text, sizeof text, &vector) != 0) message += std::string(": ") + text;
        throw std::runtime_error(message);
    }
}

class PlainClient {
public:
    PlainClient(const std::string& path, std::string id) : id_(std::move(id)) {
        // The parameter buffer is a version byte followed by items of tag, one length byte and
        // value, so a value of 6 characters adds 8 bytes.
        std::string dpb(1, static_cast<char>(isc_dpb_version1));
        auto add = [&dpb](char tag, const std::string& value) {
            dpb += tag;
            dpb += static_cast<char>(value.size());
            dpb += value;
        };
        add(isc_dpb_user_name, ats::test::kEmbeddedUser);
        add(isc_dpb_password, ats::test::kEmbeddedPassword);
        ISC_STATUS_ARRAY status;
        isc_attach_database(status, 0, path.c_str(), &db_, static_cast<short>(dpb.size()),
                            dpb.data());
        checkStatus(status, "attach");
    }
    ~PlainClient() {
        ISC_STATUS_ARRAY status;
        isc_detach_database(status, &db_);
    }
    // A copy would hold the same handle and detach it a second time.
    PlainClient(const PlainClient&) = delete;
    PlainClient& operator=(const PlainClient&) = delete;

    void write(const std::string& text) {
        ISC_STATUS_ARRAY status;
        isc_tr_handle tr = 0;
        isc_start_transaction(status, &tr, 1, &db_, 0, nullptr);
        checkStatus(status, "start");
        ISC_QUAD id{};
        isc_blob_handle blob = 0;
        isc_create_blob2(status, &db_, &tr, &blob, &id, 0, nullptr);
        checkStatus(status, "create blob");
        // A text of 150000 bytes goes out as 65535, 65535 and 18930. Empty text puts no segment,
        // and the row then gets an empty BLOB, not NULL.
        for (std::size_t at = 0; at < text.size(); at += kSegment) {
            const auto n = static_cast<unsigned short>(std::min(kSegment, text.size() - at));
            isc_put_segment(status, &blob, n, text.data() + at);
            checkStatus(status, "put segment");
        }
        isc_close_blob(status, &blob);
        checkStatus(status, "close blob");
        XSQLDA in{};
        in.version = SQLDA_VERSION1;
        in.sqln = in.sqld = 1;
        short notNull = 0;
        // The added 1 marks the parameter as nullable, which makes the library look at sqlind; 0
        // there means a value is present.
        in.sqlvar[0].sqltype = SQL_BLOB + 1;
        in.sqlvar[0].sqlsubtype = 1;
        in.sqlvar[0].sqllen = sizeof id;
        in.sqlvar[0].sqldata = reinterpret_cast<char*>(&id);
        in.sqlvar[0].sqlind = &notNull;
        const std::string sql = "UPDATE TB_OFFICE_DATA SET TEXTDATA=? WHERE PKEY='" + id_ + "'";
        isc_dsql_execute_immediate(status, &db_, &tr, 0, sql.c_str(), SQL_DIALECT_V6, &in);
        checkStatus(status, "update");
        isc_commit_transaction(status, &tr);
        checkStatus(status, "commit");
    }

    std::string read() {
        ISC_STATUS_ARRAY status;
        isc_tr_handle tr = 0;
        isc_start_transaction(status, &tr, 1, &db_, 0, nullptr);
        checkStatus(status, "start");
        isc_stmt_handle st = 0;
        isc_dsql_allocate_statement(status, &db_, &st);
        checkStatus(status, "allocate");
        XSQLDA out{};
        out.version = SQLDA_VERSION1;
        out.sqln = 1;
        const std::string sql = "SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY='" + id_ + "'";
        isc_dsql_prepare(status, &tr, &st, 0, sql.c_str(), SQL_DIALECT_V6, &out);
        checkStatus(status, "prepare");
        ISC_QUAD id{};
        short isNull = 0;
        out.sqlvar[0].sqldata = reinterpret_cast<char*>(&id);
        out.sqlvar[0].sqlind = &isNull;
        isc_dsql_execute(status, &tr, &st, SQL_DIALECT_V6, nullptr);
        checkStatus(status, "execute");
        std::string text;
        // A fetched row gives 0; a missing row or a NULL column skips the BLOB and leaves the text
        // empty.
        if (isc_dsql_fetch(status, &st, SQL_DIALECT_V6, &out) == 0 && isNull == 0) {
            isc_blob_handle blob = 0;
            isc_open_blob2(status, &db_, &tr, &blob, &id, 0, nullptr);
            checkStatus(status, "open blob");
            // Room for the whole text first, as the blob's length says.
            const ISC_SCHAR items[] = {isc_info_blob_total_length, isc_info_end};
            ISC_SCHAR info[32];
            isc_blob_info(status, &blob, sizeof items, items, sizeof info, info);
            checkStatus(status, "blob info");
            // The answer is the item byte, a two-byte length, then a value of that length, low
            // byte first. It only sizes the reservation; the loop below settles the real length.
            if (info[0] == isc_info_blob_total_length) {
                const auto n = static_cast<short>(isc_vax_integer(info + 1, 2));
                text.reserve(static_cast<std::size_t>(isc_vax_integer(info + 3, n)));
            }
            for (;;) {
                const std::size_t at = text.size();
                text.resize(at + kSegment);
                unsigned short got = 0;
                const ISC_STATUS rc = isc_get_segment(
                    status, &blob, &got, static_cast<unsigned short>(kSegment), text.data() + at);
                // With isc_segment the buffer was full before the segment ended and the rest comes
                // with the next call, so its bytes count as with 0. Another code, such as the end
                // of the BLOB, adds nothing and ends the loop.
                text.resize(at + (rc == 0 || rc == isc_segment ? got : 0));
                if (rc != 0 && rc != isc_segment) break;
            }
            isc_close_blob(status, &blob);
        }
        isc_dsql_free_statement(status, &st, DSQL_drop);
        isc_commit_transaction(status, &tr);
        checkStatus(status, "commit");
        return text;
    }

private:
    // The largest length an unsigned short can carry, so the casts of segment lengths lose
    // nothing.
    static constexpr std::size_t kSegment = 65535;
    std::string id_;
    isc_db_handle db_ = 0;
};

}  // namespace ats::bench
