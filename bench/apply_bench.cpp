// How long an apply of several offices holds their rows, and how the
// exchange's own read of one of them (SP_GETDATABYID over a connection of
// its own, as the scenario reads) meets it meanwhile: in a read-committed
// transaction that waits for locks, and in the client's default transaction
// (snapshot, waiting). Embedded engine, a database in the temporary folder.
//
//   build/bench/apply_bench [--benchmark_filter=...]
//
// Counters: held_ms, the mean time from the statement that changes the rows
// (its texts are written first, within it) to the end of the commit;
// apply_refused, the share of applies that met the exchange's read holding an
// office (nothing stored; exit 3 for the tool); read_max_ms, the longest exchange read seen
// during the applies; read_failed, the share of those reads that failed
// (the error is printed once).
#include <benchmark/benchmark.h>
#include <ibase.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/office_apply.h"
#include "db/office_store.h"
#include "db/session.h"
#include "fb_test_support.h"
#include "support/required_release.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string errorText(const ISC_STATUS* status) {
    char text[512];
    const ISC_STATUS* vector = status;
    std::string message;
    while (fb_interpret(text, sizeof text, &vector) != 0)
        message += (message.empty() ? "" : ": ") + std::string(text);
    return message;
}

// The exchange: attached on its own, reading its configuration through the
// procedure that clears the modified mark, one transaction per read.
class Exchange {
public:
    Exchange(const std::string& path, bool readCommitted) : readCommitted_(readCommitted) {
        std::string dpb(1, static_cast<char>(isc_dpb_version1));
        const auto add = [&dpb](char tag, const std::string& value) {
            dpb += tag;
            dpb += static_cast<char>(value.size());
            dpb += value;
        };
        add(isc_dpb_user_name, ats::test::kEmbeddedUser);
        add(isc_dpb_password, ats::test::kEmbeddedPassword);
        add(isc_dpb_lc_ctype, "WIN1251");
        ISC_STATUS_ARRAY status;
        isc_attach_database(status, 0, path.c_str(), &db_, static_cast<short>(dpb.size()),
                            dpb.data());
        if (status[0] == 1 && status[1] != 0) throw std::runtime_error(errorText(status));
    }
    ~Exchange() {
        ISC_STATUS_ARRAY status;
        isc_detach_database(status, &db_);
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // One read; the error's text, or empty when it went through.
    std::string read(const std::string& id) {
        ISC_STATUS_ARRAY status;
        isc_tr_handle tr = 0;
        // Read committed, waiting at most 10 s for a lock; or the client's
        // default (snapshot, waiting without a limit).
        const char tpb[] = {isc_tpb_version3,
                            isc_tpb_write,
                            isc_tpb_read_committed,
                            isc_tpb_rec_version,
                            isc_tpb_wait,
                            isc_tpb_lock_timeout,
                            1,
                            10};
        if (readCommitted_)
            isc_start_transaction(status, &tr, 1, &db_, static_cast<unsigned short>(sizeof tpb),
                                  tpb);
        else
            isc_start_transaction(status, &tr, 1, &db_, 0, nullptr);
        if (status[0] == 1 && status[1] != 0) return errorText(status);
        XSQLDA out{};
        out.version = SQLDA_VERSION1;
        out.sqln = out.sqld = 1;
        int isModified = 0;
        short isNull = 0;
        out.sqlvar[0].sqltype = SQL_LONG + 1;
        out.sqlvar[0].sqllen = sizeof isModified;
        out.sqlvar[0].sqldata = reinterpret_cast<char*>(&isModified);
        out.sqlvar[0].sqlind = &isNull;
        const std::string sql = "SELECT ISMODIFIED FROM SP_GETDATABYID('" + id + "')";
        isc_dsql_exec_immed2(status, &db_, &tr, 0, sql.c_str(), 1, nullptr, &out);
        std::string error;
        if (status[0] == 1 && status[1] != 0) error = errorText(status);
        if (error.empty())
            isc_commit_transaction(status, &tr);
        else
            isc_rollback_transaction(status, &tr);
        return error;
    }

private:
    isc_db_handle db_ = 0;
    bool readCommitted_;
};

struct Office {
    std::string id;
    int version = 0;
};

// A database with `count` offices stored, each `size` bytes.
class Fixture {
public:
    Fixture(int count, std::size_t size) {
        ats::test::PrepareEmbeddedFirebird();
        path_ = (std::filesystem::temp_directory_path() /
                 ("apply-bench-" + std::to_string(::getpid()) + ".fdb"))
                    .string();
        std::filesystem::remove(path_);
        { auto db = ats::test::CreateDatabaseAtRelease(path_, ats::test::kRequiredRelease); }
        session_.connect(path_, ats::test::kEmbeddedUser, ats::test::kEmbeddedPassword);
        texts_[0] = text(size, 'a');
        texts_[1] = text(size, 'b');
        ats::db::OfficeStore store(session_);
        for (int k = 0; k < count; ++k) {
            offices_.push_back({"o" + std::to_string(k), 1});
            store.store(offices_.back().id, texts_[0]);
        }
    }
    ~Fixture() {
        session_.disconnect();
        std::filesystem::remove(path_);
    }
    const std::string& path() const { return path_; }
    // Stores the other text into every office as one apply; how long the
    // rows were held, or nothing when the exchange held one of them at that
    // moment (nothing stored then).
    std::optional<std::chrono::microseconds> apply() {
        std::vector<ats::db::PlannedStore> plan;
        for (const Office& o : offices_) plan.push_back({o.id, o.version, texts_[1 - flip_]});
        const ats::db::ApplyOutcome outcome =
            ats::db::OfficeApply(session_).apply(plan, {"bench", "", ""});
        if (outcome.kind == ats::db::ApplyOutcome::Kind::Conflict) return std::nullopt;
        if (outcome.kind != ats::db::ApplyOutcome::Kind::Stored)
            throw std::runtime_error("the apply was refused");
        flip_ = 1 - flip_;
        for (Office& o : offices_) ++o.version;
        return outcome.held;
    }

private:
    static std::string text(std::size_t size, char fill) {
        std::string t = "[Common]\r\n";
        while (t.size() < size) t += std::string(1, fill) + "=1\r\n";
        return t;
    }
    std::string path_;
    ats::db::DbSession session_;
    std::vector<Office> offices_;
    std::string texts_[2];
    int flip_ = 0;
};

void applyWithExchange(benchmark::State& state, bool exchange, bool readCommitted) {
    const int count = static_cast<int>(state.range(0));
    const std::size_t size = static_cast<std::size_t>(state.range(1)) * 1024;
    Fixture fixture(count, size);
    std::atomic<bool> stop{false};
    std::atomic<long long> reads{0};
    std::atomic<long long> failed{0};
    std::atomic<long long> longestMicros{0};
    std::string firstError;
    std::thread reader;
    if (exchange) {
        reader = std::thread([&] {
            Exchange ex(fixture.path(), readCommitted);
            while (!stop) {
                const auto start = Clock::now();
                const std::string error = ex.read("o0");
                const long long took =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start)
                        .count();
                if (took > longestMicros) longestMicros = took;
                ++reads;
                if (!error.empty()) {
                    if (failed++ == 0) firstError = error;
                }
            }
        });
    }
    double heldMicros = 0;
    long long stored = 0;
    long long refused = 0;
    for (auto _ : state) {
        if (const auto held = fixture.apply()) {
            heldMicros += static_cast<double>(held->count());
            ++stored;
        } else {
            ++refused;
        }
    }
    stop = true;
    if (reader.joinable()) reader.join();
    state.counters["held_ms"] = stored > 0 ? heldMicros / 1000.0 / static_cast<double>(stored) : 0;
    // Applies that met the exchange's read holding an office: nothing stored.
    state.counters["apply_refused"] =
        static_cast<double>(refused) / static_cast<double>(stored + refused);
    if (exchange) {
        state.counters["read_max_ms"] = static_cast<double>(longestMicros) / 1000.0;
        state.counters["reads"] = static_cast<double>(reads);
        state.counters["read_failed"] =
            reads > 0 ? static_cast<double>(failed) / static_cast<double>(reads) : 0.0;
        if (!firstError.empty())
            std::cerr << (readCommitted ? "read committed" : "snapshot") << ", " << count
                      << " offices: " << firstError << '\n';
    }
}

void BM_Apply(benchmark::State& state) {
    applyWithExchange(state, false, false);
}
void BM_ApplyBesideTheExchangeReadCommitted(benchmark::State& state) {
    applyWithExchange(state, true, true);
}
void BM_ApplyBesideTheExchangeSnapshot(benchmark::State& state) {
    applyWithExchange(state, true, false);
}

// offices, kilobytes per text
void sizes(benchmark::internal::Benchmark* b) {
    for (const auto& [count, kb] : {std::pair{1, 1}, std::pair{10, 1}, std::pair{40, 1},
                                    std::pair{100, 1}, std::pair{10, 1024}})
        b->Args({count, kb});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Apply)->Apply(sizes);
BENCHMARK(BM_ApplyBesideTheExchangeReadCommitted)->Apply(sizes);
BENCHMARK(BM_ApplyBesideTheExchangeSnapshot)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
