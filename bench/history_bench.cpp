// What keeping every version costs, on the in-process engine:
//  - a store of the largest configuration with history (the program's store,
//    which the trigger records as a version) beside a plain client program
//    writing the same texts with the client library's own calls into a
//    database that keeps no history (release 3); the plain client on a
//    database with history shows the trigger's part;
//  - `db history` of an office with 10,000 versions beside `db list` of a
//    database with 10,000 offices, as programs started for each and through
//    the tool in this process.
// Each store alternates between two texts, so that every one is a change;
// the stores are measured at the largest configuration (24 MB) and at an
// exchange's usual size (16 KB), by wall time: a commit waits for the disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "db/fb_test_support.h"
#include "db/office_store.h"
#include "db/res_utils.h"
#include "db/session.h"
#include "largest_configuration.h"
#include "plain_client.h"
#include "support/temp_dir.h"

namespace {

using namespace ats;

constexpr const char* kOffice = "bench";
constexpr int kMany = 10000;

// Two versions of a text that differ in one byte, taken in turn.
struct Texts {
    explicit Texts(std::string text) : a(std::move(text)), b(changed(a)) {}
    std::string a;
    std::string b;
    const std::string& next() {
        odd_ = !odd_;
        return odd_ ? a : b;
    }

private:
    static std::string changed(std::string text) {
        text[text.size() / 2] ^= 0x01;
        return text;
    }
    bool odd_ = false;
};

// The largest configuration (24 MB), and the size of an exchange's usual
// one: its first 16 KB.
Texts& largest() {
    static Texts t(bench::largestConfigurationText());
    return t;
}
Texts& usual() {
    static Texts t(largest().a.substr(0, 16384));
    return t;
}
Texts& texts(bool big) {
    return big ? largest() : usual();
}

// A database of its own at `release` for one bench, holding the first of its
// texts under kOffice: what one bench leaves behind (versions, garbage to
// collect) weighs on no other.
std::string freshDatabase(int release, const Texts& texts) {
    static test::TempDir dir;
    static int made = 0;
    const std::string path = (dir / ("store" + std::to_string(++made) + ".fdb")).string();
    auto db = test::CreateDatabaseAtRelease(path, release);
    test::QueryRows(db, "SELECT * FROM SP_SETDATABYID(?, 2, ?)",
                    {test::Arg::str(kOffice), test::Arg::blob(texts.a)});
    db.detach();
    return path;
}

struct Databases {
    test::TempDir dir;
    std::string manyVersions;
    std::string manyOffices;

    Databases() {
        // Made by the engine in one block each: 10,000 stores one by one
        // would take longer than the benches.
        manyVersions = (dir / "versions.fdb").string();
        {
            auto db = test::CreateDatabaseAtRelease(manyVersions, db::RequiredRelease());
            test::QueryRows(db,
                            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN "
                            "WHILE (I < " +
                                std::to_string(kMany) +
                                ") DO BEGIN "
                                "UPDATE OR INSERT INTO TB_OFFICE_DATA (PKEY, DATATYPE, "
                                "DATAMODIFIED, TEXTDATA) VALUES ('o', 2, 1, "
                                "'[Common]' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'N=' || :I) "
                                "MATCHING (PKEY); I = I + 1; END END");
            db.detach();
        }
        manyOffices = (dir / "offices.fdb").string();
        {
            auto db = test::CreateDatabaseAtRelease(manyOffices, db::RequiredRelease());
            test::QueryRows(db,
                            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN "
                            "WHILE (I < " +
                                std::to_string(kMany) +
                                ") DO BEGIN "
                                "INSERT INTO TB_OFFICE_DATA (PKEY, DATATYPE, DATAMODIFIED, "
                                "TEXTDATA) VALUES ('office ' || :I, 2, 1, '[Common]' || "
                                "ASCII_CHAR(13) || ASCII_CHAR(10) || 'N=' || :I); "
                                "I = I + 1; END END");
            db.detach();
        }
    }
};

Databases& databases() {
    static Databases d;
    return d;
}

// Argument 1: the largest configuration, 0: a usual one.
void Baseline_PlainClientWriteWithoutHistory(benchmark::State& state) {
    Texts& t = texts(state.range(0) != 0);
    bench::PlainClient client(freshDatabase(3, t), kOffice);
    for (auto _ : state) client.write(t.next());
}
BENCHMARK(Baseline_PlainClientWriteWithoutHistory)
    ->Unit(benchmark::kMillisecond)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(12);

void PlainClientWriteWithHistory(benchmark::State& state) {
    Texts& t = texts(state.range(0) != 0);
    bench::PlainClient client(freshDatabase(db::RequiredRelease(), t), kOffice);
    for (auto _ : state) client.write(t.next());
}
BENCHMARK(PlainClientWriteWithHistory)
    ->Unit(benchmark::kMillisecond)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(12);

// The program's store, through the exchange's procedure, without history
// and with it.
void store(benchmark::State& state, int release) {
    Texts& t = texts(state.range(0) != 0);
    db::DbSession session;
    session.connect(freshDatabase(release, t), test::kEmbeddedUser, test::kEmbeddedPassword);
    db::OfficeStore store(session);
    for (auto _ : state) store.store(kOffice, t.next());
}

void StoreWithoutHistory(benchmark::State& state) {
    store(state, 3);
}
BENCHMARK(StoreWithoutHistory)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1)->Iterations(12);

void StoreWithHistory(benchmark::State& state) {
    store(state, db::RequiredRelease());
}
BENCHMARK(StoreWithHistory)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1)->Iterations(12);

// Standard output of the tool, read by nobody.
class Discard : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void runTool(benchmark::State& state, const std::vector<std::string>& args) {
    Discard discard;
    std::ostream out(&discard);
    std::ostringstream err;
    std::istringstream in;
    for (auto _ : state)
        if (cli::Run(args, out, err, in) != 0) {
            state.SkipWithError(err.str().c_str());
            break;
        }
}

// The same commands as the administrator runs them: the program started
// for each, output to /dev/null.
void runProgram(benchmark::State& state, const std::vector<std::string>& args) {
    std::vector<std::string> words = {ATS_CONFIG_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t child = 0;
        int status = 0;
        if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0 ||
            waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

void Baseline_DbListOf10000OfficesProgram(benchmark::State& state) {
    runProgram(state, {"db", "list", databases().manyOffices});
}
BENCHMARK(Baseline_DbListOf10000OfficesProgram)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30);

void DbHistoryOf10000VersionsProgram(benchmark::State& state) {
    runProgram(state, {"db", "history", databases().manyVersions, "o"});
}
BENCHMARK(DbHistoryOf10000VersionsProgram)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30);

void Baseline_DbListOf10000Offices(benchmark::State& state) {
    runTool(state, {"db", "list", databases().manyOffices});
}
BENCHMARK(Baseline_DbListOf10000Offices)->Unit(benchmark::kMillisecond);

void DbHistoryOf10000Versions(benchmark::State& state) {
    runTool(state, {"db", "history", databases().manyVersions, "o"});
}
BENCHMARK(DbHistoryOf10000Versions)->Unit(benchmark::kMillisecond);

void DbHistoryJsonOf10000Versions(benchmark::State& state) {
    runTool(state, {"db", "history", databases().manyVersions, "o", "--json"});
}
BENCHMARK(DbHistoryJsonOf10000Versions)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Named without what the run adds ("/iterations:12", "/real_time").
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            std::string name = r.benchmark_name();
            for (const char* tail : {"/real_time", "/iterations:"})
                if (const std::size_t at = name.find(tail); at != std::string::npos)
                    name.resize(at);
            results_.emplace_back(name, r.GetAdjustedRealTime());
            cpu_.emplace_back(name, r.GetAdjustedCPUTime());
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatios, wall time (CPU time of this process where it says):\n");
        for (const char* size : {"/0", "/1"}) {
            const std::string base = std::string("Baseline_PlainClientWriteWithoutHistory") + size;
            ratio(std::string("StoreWithHistory") + size, base);
            ratio(std::string("PlainClientWriteWithHistory") + size, base);
            ratio(std::string("StoreWithoutHistory") + size, base);
            ratio(std::string("StoreWithHistory") + size,
                  std::string("StoreWithoutHistory") + size);
        }
        ratio("DbHistoryOf10000VersionsProgram", "Baseline_DbListOf10000OfficesProgram");
        ratio("DbHistoryOf10000Versions", "Baseline_DbListOf10000Offices");
        ratio("DbHistoryJsonOf10000Versions", "Baseline_DbListOf10000Offices");
    }

private:
    void ratio(const std::string& name, const std::string& baseline) const {
        double t = 0;
        double base = 0;
        for (const auto& [n, v] : results_) {
            if (n == name) t = v;
            if (n == baseline) base = v;
        }
        double cpu = 0;
        double cpuBase = 0;
        for (const auto& [n, v] : cpu_) {
            if (n == name) cpu = v;
            if (n == baseline) cpuBase = v;
        }
        // A program started for each run spends its time in the child.
        const bool child = name.find("Program") != std::string::npos;
        if (t > 0 && base > 0 && child)
            std::printf("  %-30s %6.2f of %s\n", name.c_str(), t / base, baseline.c_str());
        else if (t > 0 && base > 0 && cpuBase > 0)
            std::printf("  %-30s %6.2f (CPU %4.2f) of %s\n", name.c_str(), t / base, cpu / cpuBase,
                        baseline.c_str());
    }

    std::vector<std::pair<std::string, double>> results_;
    std::vector<std::pair<std::string, double>> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
    test::PrepareEmbeddedFirebird();
    benchmark::Initialize(&argc, argv);
    // The databases and texts are made before timing starts.
    databases();
    usual();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
