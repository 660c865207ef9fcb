// Reading, writing and padding the largest configuration, each beside the
// baseline of reading the same file's bytes and splitting them into lines.
// The program prints the ratios to that baseline after the table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "config/configuration_io.h"
#include "config/file_io.h"
#include "config/outgoing_mask.h"
#include "config/text_util.h"
#include "largest_configuration.h"

namespace {

using namespace ats;

const std::string& largestFile() {
    static const std::string name = [] {
        const std::string path = "/tmp/ats-bench-largest-" + std::to_string(getpid()) + ".def";
        replaceFileAtomically(path, bench::largestConfigurationText());
        std::atexit([] { std::remove(largestFile().c_str()); });
        return path;
    }();
    return name;
}

void Baseline_ReadAndSplitLines(benchmark::State& state) {
    for (auto _ : state) {
        const std::string bytes = readWholeFile(largestFile());
        std::vector<std::string> lines;
        for (std::string_view l : splitLines(bytes)) lines.emplace_back(l);
        benchmark::DoNotOptimize(lines.data());
    }
}
BENCHMARK(Baseline_ReadAndSplitLines)->Unit(benchmark::kMillisecond);

// A stricter baseline: the lines as views into the bytes, nothing copied.
void Baseline_ReadAndSplitViews(benchmark::State& state) {
    for (auto _ : state) {
        const std::string bytes = readWholeFile(largestFile());
        const auto lines = splitLines(bytes);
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
        for (const char* baseline : {"Baseline_ReadAndSplitLines", "Baseline_ReadAndSplitViews"}) {
            const auto base = times_.find(baseline);
            if (base == times_.end() || base->second <= 0) continue;
            std::printf("\nRatio to %s (read target 5x, write target 6x):\n", baseline);
            for (const auto& [name, t] : times_)
                if (name.rfind("Baseline_", 0) != 0)
                    std::printf("  %-32s %6.2fx\n", name.c_str(), t / base->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    largestFile();  // generated before any timing starts
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
