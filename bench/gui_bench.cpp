// The window on the largest configuration (1000 incoming and 1000 outgoing
// directions, 1000 mask lines each): opening it, selecting directions on both
// pages, switching pages, drawing the mask table, the routes page (opening,
// scrolling a screen, toggling a cell and a 100 x 100 block) and saving,
// beside the baseline of the configuration core reading the same file without
// a window.
// Runs on the offscreen platform; no display is needed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <cstdio>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "config/configuration_io.h"
#include "config/file_io.h"
#include "largest_configuration.h"
#include "support/scripted_prompts.h"

namespace {

using namespace ats;
using namespace ats::gui;

const std::string& largestFile() {
    static const std::string name = [] {
        const std::string path = "/tmp/ats-gui-bench-" + std::to_string(getpid()) + ".def";
        saveFile(path, bench::largestConfigurationText());
        std::atexit([] { std::remove(largestFile().c_str()); });
        return path;
    }();
    return name;
}

// The window driven through its controls, found by their object names. Every
// message box (the save's success message) is answered OK unasked; the file
// dialogs are answered with the largest file.
struct Bench {
    ScriptedPrompts prompts;
    TfrmATSPellar window{prompts, {QStringLiteral("/tmp/atspellar-bench"), {}}};
    Bench() {
        window.show();
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
    }
    template <class T>
    T* control(const char* name) {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    QTabWidget* pages() { return control<QTabWidget>("pc"); }
    /// Open or Save As, with the dialog answered by the largest file.
    void fileCommand(const char* action) {
        prompts.answerDialog(QString::fromStdString(largestFile()));
        control<QAction>(action)->trigger();
        prompts.asked.clear();
    }
};

Bench& sharedBench() {
    static Bench* b = [] {
        auto* fresh = new Bench;
        fresh->fileCommand("miOpen");
        return fresh;
    }();
    return *b;
}

void Baseline_CoreRead(benchmark::State& state) {
    auto config = std::make_unique<TransitConfiguration>();
    for (auto _ : state) {
        const IniDocument doc(largestFile());
        benchmark::DoNotOptimize(ReadConfiguration(doc, config->incoming, config->outgoing));
    }
}
BENCHMARK(Baseline_CoreRead)->Unit(benchmark::kMillisecond)->Iterations(4);

void OpenLargest(benchmark::State& state) {
    Bench& b = sharedBench();
    for (auto _ : state) {
        b.fileCommand("miOpen");
        QApplication::processEvents();
    }
}
BENCHMARK(OpenLargest)->Unit(benchmark::kMillisecond);

void selectRows(benchmark::State& state, int page, QListWidget* list) {
    Bench& b = sharedBench();
    b.pages()->setCurrentIndex(page);
    int row = 0;
    for (auto _ : state) {
        row = row == 0 ? list->count() - 1 : 0;
        list->setCurrentRow(row);  // the selection runs the page's click handler
        QApplication::processEvents();
    }
}

void SelectIncomingDirection(benchmark::State& state) {
    selectRows(state, 0, sharedBench().control<QListWidget>("lbNamesIn"));
}
BENCHMARK(SelectIncomingDirection)->Unit(benchmark::kMillisecond);

void SelectOutgoingDirection(benchmark::State& state) {
    selectRows(state, 1, sharedBench().control<QListWidget>("lbNamesOut"));
}
BENCHMARK(SelectOutgoingDirection)->Unit(benchmark::kMillisecond);

void SelectMaskLine(benchmark::State& state) {
    selectRows(state, 1, sharedBench().control<QListWidget>("lbMasksOut"));
}
BENCHMARK(SelectMaskLine)->Unit(benchmark::kMillisecond);

void SwitchPages(benchmark::State& state) {
    Bench& b = sharedBench();
    for (auto _ : state) {
        b.pages()->setCurrentIndex(1 - b.pages()->currentIndex());
        QApplication::processEvents();
    }
}
BENCHMARK(SwitchPages)->Unit(benchmark::kMillisecond);

void DrawMaskTable(benchmark::State& state) {
    Bench& b = sharedBench();
    b.pages()->setCurrentIndex(1);
    QListWidget* table = b.control<QListWidget>("lbMasksOut");
    for (auto _ : state) {
        const QPixmap image = table->grab();
        benchmark::DoNotOptimize(image.cacheKey());
    }
}
BENCHMARK(DrawMaskTable)->Unit(benchmark::kMillisecond);

void DisableAllLines(benchmark::State& state) {
    Bench& b = sharedBench();
    b.pages()->setCurrentIndex(1);
    QToolButton* disableAll = b.control<QToolButton>("btMaskOUTDisableAll");
    for (auto _ : state) {
        disableAll->click();
        QApplication::processEvents();
    }
}
BENCHMARK(DisableAllLines)->Unit(benchmark::kMillisecond);

// The routes page is drawn at once (repaint) so that each step includes
// painting the cells it shows.
void drawRoutes(Bench& b) {
    QApplication::processEvents();
    b.pages()->currentWidget()->repaint();
}

void pressSpace(QWidget* target) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(target, &release);
}

void RoutesOpenPage(benchmark::State& state) {
    Bench& b = sharedBench();
    for (auto _ : state) {
        state.PauseTiming();
        b.pages()->setCurrentIndex(0);
        QApplication::processEvents();
        state.ResumeTiming();
        b.pages()->setCurrentIndex(2);
        drawRoutes(b);
    }
}
BENCHMARK(RoutesOpenPage)->Unit(benchmark::kMillisecond);

void RoutesScrollScreen(benchmark::State& state) {
    Bench& b = sharedBench();
    b.pages()->setCurrentIndex(2);
    drawRoutes(b);
    QScrollBar* bar = b.control<QTableView>("tvRoutes")->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + bar->pageStep());
        drawRoutes(b);
    }
}
BENCHMARK(RoutesScrollScreen)->Unit(benchmark::kMillisecond);

void RoutesToggleCell(benchmark::State& state) {
    Bench& b = sharedBench();
    b.pages()->setCurrentIndex(2);
    auto* routes = b.control<QTableView>("tvRoutes");
    routes->setFocus();
    routes->setCurrentIndex(routes->model()->index(500, 500));
    drawRoutes(b);
    for (auto _ : state) {
        pressSpace(routes);
        drawRoutes(b);
    }
}
BENCHMARK(RoutesToggleCell)->Unit(benchmark::kMillisecond);

void RoutesToggleBlock(benchmark::State& state) {
    Bench& b = sharedBench();
    b.pages()->setCurrentIndex(2);
    auto* routes = b.control<QTableView>("tvRoutes");
    routes->setFocus();
    const QAbstractItemModel* m = routes->model();
    routes->setCurrentIndex(m->index(200, 200));
    routes->selectionModel()->select(QItemSelection(m->index(200, 200), m->index(299, 299)),
                                     QItemSelectionModel::ClearAndSelect);
    drawRoutes(b);
    for (auto _ : state) {
        pressSpace(routes);
        drawRoutes(b);
    }
}
BENCHMARK(RoutesToggleBlock)->Unit(benchmark::kMillisecond);

void SaveLargest(benchmark::State& state) {
    Bench& b = sharedBench();
    for (auto _ : state) b.fileCommand("miSaveAs");
}
BENCHMARK(SaveLargest)->Unit(benchmark::kMillisecond);

// Prints each result as a ratio to the core's read of the same file.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            const double t = r.GetAdjustedRealTime();
            if (r.benchmark_name().rfind("Baseline_CoreRead", 0) == 0) baseline_ = t;
            results_.emplace_back(r.benchmark_name(), t);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (baseline_ <= 0) return;
        std::printf("\nRatio to Baseline_CoreRead (%.1f ms):\n", baseline_);
        for (const auto& [name, t] : results_)
            std::printf("  %-28s %6.2f\n", name.c_str(), t / baseline_);
    }

private:
    double baseline_ = 0;
    std::vector<std::pair<std::string, double>> results_;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The file and the window are made before timing starts.
    largestFile();
    sharedBench();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
