// Reading, writing and padding the largest configuration, each beside the
// baseline of reading the same file's bytes and splitting them into lines;
// checking it, and comparing it with a copy with one route changed, beside
// reading it. The program prints the ratios after the table, and the peak
// memory of `ats-config save` of that configuration beside the file's size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "config/configuration_check.h"
#include "config/configuration_diff.h"
#include "config/configuration_io.h"
#include "config/file_io.h"
#include "config/outgoing_mask.h"
#include "config/text_util.h"
#include "largest_configuration.h"

namespace {

using namespace ats;

// Both files are made by a child process before anything is measured, so
// this process stays small for the child that measures `ats-config save`
// (a forked child starts out with its parent's memory).
const std::string& largestFile() {
    static const std::string path = "/tmp/ats-bench-largest-" + std::to_string(getpid()) + ".def";
    return path;
}

// The largest configuration with one route changed: the line of incoming
// direction 500 in outgoing direction 700.
const std::string& changedFile() {
    static const std::string path = "/tmp/ats-bench-changed-" + std::to_string(getpid()) + ".def";
    return path;
}

void makeFiles() {
    std::string text = bench::largestConfigurationText();
    SaveFile(largestFile(), text);
    const std::size_t section = text.find("[Outgoing_700]");
    const std::size_t key = text.find("\r\nMasks_500=", section) + 2;
    const std::size_t value = text.find('=', key) + 1;
    text.replace(value, text.find('\r', value) - value, "[1](9-)");
    SaveFile(changedFile(), text);
}

void Baseline_ReadAndSplitLines(benchmark::State& state) {
    for (auto _ : state) {
        const std::string bytes = ReadWholeFile(largestFile());
        std::vector<std::string> lines;
        for (std::string_view l : SplitLines(bytes)) lines.emplace_back(l);
        benchmark::DoNotOptimize(lines.data());
    }
}
BENCHMARK(Baseline_ReadAndSplitLines)->Unit(benchmark::kMillisecond);

// A stricter baseline: the lines as views into the bytes, nothing copied.
void Baseline_ReadAndSplitViews(benchmark::State& state) {
    for (auto _ : state) {
        const std::string bytes = ReadWholeFile(largestFile());
        const auto lines = SplitLines(bytes);
        benchmark::DoNotOptimize(lines.data());
    }
}
BENCHMARK(Baseline_ReadAndSplitViews)->Unit(benchmark::kMillisecond);

void ParseAndRead(benchmark::State& state) {
    auto config = std::make_unique<TransitConfiguration>();
    for (auto _ : state) {
        const IniDocument doc(largestFile());
        const DirectionCounts c = ReadConfiguration(doc, config->incoming, config->outgoing);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(ParseAndRead)->Unit(benchmark::kMillisecond);

void WriteAndProduce(benchmark::State& state) {
    auto config = std::make_unique<TransitConfiguration>();
    {
        const IniDocument doc(largestFile());
        ReadConfiguration(doc, config->incoming, config->outgoing);
    }
    for (auto _ : state) {
        IniDocument doc;
        WriteConfiguration(doc, config->incoming, config->outgoing);
        const std::string text = doc.produce();
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(WriteAndProduce)->Unit(benchmark::kMillisecond);

// Saving over the existing file: the old sections are erased and rewritten.
void WriteOverExistingAndProduce(benchmark::State& state) {
    auto config = std::make_unique<TransitConfiguration>();
    {
        const IniDocument doc(largestFile());
        ReadConfiguration(doc, config->incoming, config->outgoing);
    }
    for (auto _ : state) {
        IniDocument doc(largestFile());
        WriteConfiguration(doc, config->incoming, config->outgoing);
        const std::string text = doc.produce();
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(WriteOverExistingAndProduce)->Unit(benchmark::kMillisecond);

void PadFullTables(benchmark::State& state) {
    auto config = std::make_unique<TransitConfiguration>();
    {
        const IniDocument doc(largestFile());
        ReadConfiguration(doc, config->incoming, config->outgoing);
    }
    for (auto _ : state) {
        PadOutgoingMasks(config->outgoing, kMaxDirections);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PadFullTables)->Unit(benchmark::kMillisecond);

// What `ats-config check` does: the file's bytes, parsed, read and checked.
void CheckLargest(benchmark::State& state) {
    for (auto _ : state) {
        const auto findings = CheckConfigurationText(ReadWholeFile(largestFile()));
        if (!findings.empty()) state.SkipWithError("the largest configuration has findings");
        benchmark::DoNotOptimize(findings.data());
    }
}
BENCHMARK(CheckLargest)->Unit(benchmark::kMillisecond);

// What `ats-config diff` does: both files read, then compared.
void DiffLargestReadBoth(benchmark::State& state) {
    for (auto _ : state) {
        const ConfigurationDifference d =
            DiffConfigurationTexts(ReadWholeFile(largestFile()), ReadWholeFile(changedFile()));
        if (d.routes.size() != 1) state.SkipWithError("expected one route changed");
        benchmark::DoNotOptimize(d.routes.data());
    }
}
BENCHMARK(DiffLargestReadBoth)->Unit(benchmark::kMillisecond);

// The comparison alone, of two configurations already read (the window's case).
void DiffLargestTablesOnly(benchmark::State& state) {
    auto a = std::make_unique<TransitConfiguration>();
    auto b = std::make_unique<TransitConfiguration>();
    const DirectionCounts na =
        ReadConfiguration(IniDocument(largestFile()), a->incoming, a->outgoing);
    const DirectionCounts nb =
        ReadConfiguration(IniDocument(changedFile()), b->incoming, b->outgoing);
    for (auto _ : state) {
        const ConfigurationDifference d =
            DiffConfigurations({a->incoming, a->outgoing, na}, {b->incoming, b->outgoing, nb});
        if (d.routes.size() != 1) state.SkipWithError("expected one route changed");
        benchmark::DoNotOptimize(d.routes.data());
    }
}
BENCHMARK(DiffLargestTablesOnly)->Unit(benchmark::kMillisecond);

// The same comparison when every incoming direction moved by one (a new one
// in front), so no table can be skipped as unchanged.
void DiffLargestTablesShifted(benchmark::State& state) {
    auto a = std::make_unique<TransitConfiguration>();
    auto b = std::make_unique<TransitConfiguration>();
    const DirectionCounts na =
        ReadConfiguration(IniDocument(largestFile()), a->incoming, a->outgoing);
    DirectionCounts nb = ReadConfiguration(IniDocument(changedFile()), b->incoming, b->outgoing);
    b->incoming.remove(nb.incoming, nb.incoming);
    RemoveOutgoingMaskLine(b->outgoing, nb.incoming);
    TIncomingRec front = TIncomingRec::resetState();
    front.Name = "front";
    for (int k = nb.incoming; k > 1; --k) b->incoming[k] = b->incoming[k - 1];
    b->incoming[1] = front;
    for (int k = 1; k <= nb.outgoing; ++k) b->outgoing[k].Masks.insert(0, "DISABLED\r\n");
    for (auto _ : state) {
        const ConfigurationDifference d =
            DiffConfigurations({a->incoming, a->outgoing, na}, {b->incoming, b->outgoing, nb});
        benchmark::DoNotOptimize(d.routes.data());
    }
}
BENCHMARK(DiffLargestTablesShifted)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto base = times_.find("Baseline_ReadAndSplitViews");
        if (base != times_.end() && base->second > 0) {
            std::printf(
                "\nRatio to Baseline_ReadAndSplitViews, reading the file and splitting it into\n"
                "string_view lines (%.1f ms); targets: ParseAndRead and WriteAndProduce 2x:\n",
                base->second);
            for (const auto& [name, t] : times_)
                if (name.rfind("Baseline_", 0) != 0)
                    std::printf("  %-32s %6.2fx\n", name.c_str(), t / base->second);
        }
        const auto read = times_.find("ParseAndRead");
        if (read == times_.end() || read->second <= 0) return;
        std::printf(
            "\nRatio to reading the configuration, ParseAndRead (target 2x; the full diff\n"
            "reads two configurations):\n");
        for (const char* name : {"CheckLargest", "DiffLargestReadBoth", "DiffLargestTablesOnly",
                                 "DiffLargestTablesShifted"}) {
            const auto t = times_.find(name);
            if (t != times_.end()) std::printf("  %-32s %6.2fx\n", name, t->second / read->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

// The peak resident memory (KiB) of a child process running `args`, or -1.
long childPeakKib(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

// `ats-config save` of the largest configuration, over a file that holds the
// same text (what saving an opened file does) and into a new file.
std::string savePeakMemory() {
    const std::string program = ATS_CONFIG_PROGRAM;
    struct stat st {};
    if (::stat(largestFile().c_str(), &st) != 0) return "";
    const double fileKib = static_cast<double>(st.st_size) / 1024.0;
    const std::string target = "/tmp/ats-bench-saved-" + std::to_string(getpid()) + ".def";
    std::string report =
        "\nPeak memory of `ats-config save` (getrusage of the child; target 3x the file):\n";
    struct Run {
        const char* what;
        bool targetExists;
    };
    for (const Run& run : {Run{"over the same text", true}, Run{"into a new file", false}}) {
        std::remove(target.c_str());
        if (run.targetExists && childPeakKib({"/bin/cp", largestFile(), target}) < 0) continue;
        const long kib = childPeakKib({program, "save", largestFile(), target});
        char line[160];
        if (kib < 0)
            std::snprintf(line, sizeof line, "  %-20s failed\n", run.what);
        else
            std::snprintf(line, sizeof line, "  %-20s %7.1f MiB = %.2fx the file (%.1f MiB)\n",
                          run.what, static_cast<double>(kib) / 1024.0,
                          static_cast<double>(kib) / fileKib, fileKib / 1024.0);
        report += line;
    }
    std::remove(target.c_str());
    return report;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    largestFile();  // the names, with this process's id, before the child makes the files
    changedFile();
    const pid_t maker = fork();
    if (maker == 0) {
        makeFiles();
        _exit(0);
    }
    int status = 0;
    if (maker < 0 || waitpid(maker, &status, 0) != maker || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "config_bench: the largest configuration could not be made\n");
        return 1;
    }
    const std::string memory = savePeakMemory();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fputs(memory.c_str(), stdout);
    std::remove(largestFile().c_str());
    std::remove(changedFile().c_str());
    benchmark::Shutdown();
}
