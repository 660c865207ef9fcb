// The window on the largest configuration (1000 incoming and 1000 outgoing
// directions, 1000 mask lines each): opening it, selecting directions on both
// pages, switching pages, drawing the mask table, the routes page (opening,
// scrolling a screen, toggling a cell and a 100 x 100 block) and saving,
// beside the baseline of the configuration core reading the same file without
// a window.
// Runs on the offscreen platform; no display is needed.
#include <benchmark/benchmark.h>
#include <ibase.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/check_panel.h"
#include "app/main_window.h"
#include "config/configuration_io.h"
#include "config/file_io.h"
#include "db/fb_test_support.h"
#include "db/office_store.h"
#include "db/res_utils.h"
#include "db/session.h"
#include "dbgui/history_panel.h"
#include "largest_configuration.h"
#include "plain_client.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"

namespace {

using namespace ats;
using namespace ats::gui;

const std::string& largestFile() {
    static const std::string name = [] {
        const std::string path = "/tmp/ats-gui-bench-" + std::to_string(getpid()) + ".def";
        SaveFile(path, bench::largestConfigurationText());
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
    void fileCommand(const char* action, const std::string& file = largestFile()) {
        prompts.answerDialog(QString::fromStdString(file));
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

// The longest stretch the GUI thread went without turning its event loop while
// `work` ran: how long a key press or a click made meanwhile waits before the
// window sees it (a probe timer firing every millisecond notes each turn).
template <class F>
double longestStallMs(F&& work) {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    clock.start();
    probe.start(1);
    work();
    worst = std::max(worst, clock.nsecsElapsed() - last);
    return static_cast<double>(worst) / 1e6;
}

// Lets the window idle as a person does between two commands: what it does
// in the background meanwhile (the check of the document just opened, loaded
// or saved) is not charged to the next command.
void idle(benchmark::State& state) {
    state.PauseTiming();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 10);
    state.ResumeTiming();
}

// Runs `work` once per iteration, after a pause when `pause` is set, and
// reports the longest stall of all of them beside the time (ATS_BENCH_TRACE
// prints each).
template <class F>
void timedWithStall(benchmark::State& state, F&& work, bool pause = false) {
    double stall = 0;
    for (auto _ : state) {
        if (pause) idle(state);
        const double one = longestStallMs(work);
        if (qEnvironmentVariableIsSet("ATS_BENCH_TRACE")) std::fprintf(stderr, "stall %.1f\n", one);
        stall = std::max(stall, one);
    }
    state.counters["stall_ms"] = stall;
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

// The mask table filtered to nothing: each direction shown names its lines
// one by one, and the filter's note follows them.
void SelectOutgoingDirectionFiltered(benchmark::State& state) {
    auto* filter = sharedBench().control<QLineEdit>("edFilterMasksOut");
    filter->setText(QStringLiteral("zzz"));
    selectRows(state, 1, sharedBench().control<QListWidget>("lbNamesOut"));
    filter->clear();
}
BENCHMARK(SelectOutgoingDirectionFiltered)->Unit(benchmark::kMillisecond);

void SelectMaskLine(benchmark::State& state) {
    selectRows(state, 1, sharedBench().control<QListWidget>("lbMasksOut"));
}
BENCHMARK(SelectMaskLine)->Unit(benchmark::kMillisecond);

void SwitchPages(benchmark::State& state) {
    Bench& b = sharedBench();
    timedWithStall(state, [&] {
        b.pages()->setCurrentIndex(1 - b.pages()->currentIndex());
        QApplication::processEvents();
    });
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

// A block of every route (10^6 cells) disabled, allowed again, and each
// undone, as a person does with the page's buttons and Ctrl+Z.
void selectAllRoutes(Bench& b) {
    b.pages()->setCurrentIndex(2);
    auto* routes = b.control<QTableView>("tvRoutes");
    routes->setFocus();
    const QAbstractItemModel* m = routes->model();
    routes->setCurrentIndex(m->index(0, 0));
    routes->selectionModel()->select(
        QItemSelection(m->index(0, 0), m->index(m->rowCount() - 1, m->columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect);
    drawRoutes(b);
}

void routesBlock(benchmark::State& state, const char* button) {
    Bench& b = sharedBench();
    selectAllRoutes(b);
    timedWithStall(state, [&] {
        b.control<QPushButton>(button)->click();
        drawRoutes(b);
    });
    // Undone outside the timing: the next run starts from the same tables.
    b.control<QAction>("miUndo")->trigger();
    QApplication::processEvents();
}

void RoutesDisableMillion(benchmark::State& state) {
    routesBlock(state, "btRoutesDisable");
}
BENCHMARK(RoutesDisableMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

void RoutesAllowMillion(benchmark::State& state) {
    routesBlock(state, "btRoutesAllow");
}
BENCHMARK(RoutesAllowMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

void RoutesUndoMillion(benchmark::State& state) {
    Bench& b = sharedBench();
    selectAllRoutes(b);
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The undo before left only its current cell selected.
        selectAllRoutes(b);
        b.control<QPushButton>("btRoutesDisable")->click();
        QApplication::processEvents();
        state.ResumeTiming();
        stall = std::max(stall, longestStallMs([&] {
                             b.control<QAction>("miUndo")->trigger();
                             drawRoutes(b);
                         }));
    }
    state.counters["stall_ms"] = stall;
}
BENCHMARK(RoutesUndoMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

// F7: the check of what the window holds, until its findings are listed.
void CheckLargest(benchmark::State& state) {
    Bench& b = sharedBench();
    auto* panel = b.window.findChild<CheckPanel*>();
    timedWithStall(
        state,
        [&] {
            b.control<QAction>("miCheck")->trigger();
            QElapsedTimer wait;
            wait.start();
            while (panel->running() && wait.elapsed() < 60000)
                QApplication::processEvents(QEventLoop::AllEvents, 10);
        },
        true);
}
BENCHMARK(CheckLargest)->Unit(benchmark::kMillisecond);

void SaveLargest(benchmark::State& state) {
    Bench& b = sharedBench();
    timedWithStall(
        state, [&] { b.fileCommand("miSaveAs"); }, true);
}
BENCHMARK(SaveLargest)->Unit(benchmark::kMillisecond);

void OpenLargestStall(benchmark::State& state) {
    Bench& b = sharedBench();
    timedWithStall(state, [&] { b.fileCommand("miOpen"); });
}
BENCHMARK(OpenLargestStall)->Unit(benchmark::kMillisecond);

// The history panel listing 10,000 versions of an office (as the engine
// hands them over), until the list is drawn: what the window's thread spends
// once the read beside it has ended.
void HistoryPanelTenThousand(benchmark::State& state) {
    std::vector<db::OfficeVersion> versions;
    for (int n = 10000; n >= 1; --n) {
        db::OfficeVersion v;
        v.number = n;
        v.storedAt = "2026-12-31T14:05:00";
        v.dbUser = "SYSDBA";
        v.osUser = "admin";
        v.computer = "ws-12";
        v.message = "\xed\xee\xf7\xed\xe0\xff \xef\xf0\xe0\xe2\xea\xe0 " + std::to_string(n);
        if (n % 2 == 0) v.appliedAt = "2026-12-31T14:06:00";
        v.size = 18230;
        versions.push_back(std::move(v));
    }
    QMainWindow host;
    host.resize(774, 561);
    auto* panel = new HistoryPanel(&host);
    host.addDockWidget(Qt::BottomDockWidgetArea, panel);
    host.show();
    QApplication::processEvents();
    for (auto _ : state) {
        panel->ShowVersions(std::string("office"), versions);
        QApplication::processEvents();
    }
}
BENCHMARK(HistoryPanelTenThousand)->Unit(benchmark::kMillisecond);

// ---- The settings database (embedded, by bare path): the window's store and
// load of the largest configuration through its panel, beside a plain client
// program that writes and reads the same text BLOB with the client library's
// own calls, in segments as large as it takes.

constexpr const char* kBenchId = "bench";

using bench::PlainClient;

// A settings database at the program's release with the largest
// configuration stored under kBenchId, and the shared window connected to it.
struct DbBench {
    ats::test::TempDir dir;
    std::string path = (dir / "settings.fdb").string();
    std::string text = bench::largestConfigurationText();

    DbBench() {
        ats::test::CreateDatabaseAtRelease(path, db::RequiredRelease()).detach();
        Bench& b = sharedBench();
        // The configuration as made, not as the benches before changed it:
        // what the window stores is what the plain client writes, and the
        // window has nothing unsaved that a load would ask about.
        const std::string file = (dir / "largest.def").string();
        SaveFile(file, text);
        b.fileCommand("miOpen", file);
        b.control<QComboBox>("cbDBConnectString")->setEditText(QString::fromStdString(path));
        b.control<QLineEdit>("edDBUser")->setText(QString::fromStdString(ats::test::kEmbeddedUser));
        b.control<QLineEdit>("edDBPass")
            ->setText(QString::fromStdString(ats::test::kEmbeddedPassword));
        b.control<QPushButton>("btDBConnect")->click();
        if (!b.window.IsDbConnected()) throw std::runtime_error("the window did not connect");
        store();
    }
    ~DbBench() { sharedBench().control<QAbstractButton>("btDBDisconnect")->click(); }

    void setId() {
        sharedBench().control<QComboBox>("cbDBIDs")->setEditText(QString::fromLatin1(kBenchId));
    }
    void store() { click("btSaveID"); }
    void load() { click("btLoadID"); }

    /// The question a command asked beyond its closing message, if any: a
    /// command answered so (unscripted) did not do what is timed.
    std::optional<std::string> question;

private:
    void click(const char* button) {
        Bench& b = sharedBench();
        setId();
        b.prompts.asked.clear();
        b.control<QPushButton>(button)->click();
        // Only the closing message of a command that did its work: "…
        // сохранены успешно." or none for a load.
        for (const auto& a : b.prompts.asked) {
            if (qEnvironmentVariableIsSet("ATS_BENCH_TRACE"))
                std::fprintf(stderr, "%s: %s\n", button, a.message.text.toStdString().c_str());
            if (a.kind != ScriptedPrompts::Kind::Message ||
                a.message.icon != PromptIcon::Information)
                question = a.message.text.toStdString();
        }
    }
};

std::unique_ptr<DbBench>& dbBenchSlot() {
    static std::unique_ptr<DbBench> slot;
    return slot;
}

DbBench& dbBench() {
    if (!dbBenchSlot()) dbBenchSlot() = std::make_unique<DbBench>();
    return *dbBenchSlot();
}

void Baseline_PlainClientWrite(benchmark::State& state) {
    DbBench& d = dbBench();
    PlainClient client(d.path, kBenchId);
    for (auto _ : state) client.write(d.text);
}
BENCHMARK(Baseline_PlainClientWrite)->Unit(benchmark::kMillisecond);

void Baseline_PlainClientRead(benchmark::State& state) {
    DbBench& d = dbBench();
    PlainClient client(d.path, kBenchId);
    for (auto _ : state)
        if (client.read().size() != d.text.size()) state.SkipWithError("short read");
}
BENCHMARK(Baseline_PlainClientRead)->Unit(benchmark::kMillisecond);

void DbStoreLargest(benchmark::State& state) {
    DbBench& d = dbBench();
    timedWithStall(
        state, [&] { d.store(); }, true);
    if (d.question) state.SkipWithError(("asked: " + *d.question).c_str());
}
BENCHMARK(DbStoreLargest)->Unit(benchmark::kMillisecond);

void DbLoadLargest(benchmark::State& state) {
    DbBench& d = dbBench();
    timedWithStall(
        state, [&] { d.load(); }, true);
    if (d.question) state.SkipWithError(("asked: " + *d.question).c_str());
}
BENCHMARK(DbLoadLargest)->Unit(benchmark::kMillisecond);

void DbConnect(benchmark::State& state) {
    dbBench();
    Bench& b = sharedBench();
    auto* connect = b.control<QPushButton>("btDBConnect");
    auto* disconnect = b.control<QAbstractButton>("btDBDisconnect");
    timedWithStall(state, [&] {
        disconnect->click();
        connect->click();
    });
}
BENCHMARK(DbConnect)->Unit(benchmark::kMillisecond);

// The window's own statements on a session of their own, without the window:
// what runs behind the busy box, against the plain client above.
struct SessionBench {
    db::DbSession session;
    explicit SessionBench(const std::string& path) {
        session.connect(path, ats::test::kEmbeddedUser, ats::test::kEmbeddedPassword);
    }
};

void DbSessionStore(benchmark::State& state) {
    DbBench& d = dbBench();
    SessionBench s(d.path);
    for (auto _ : state) db::OfficeStore(s.session).store(kBenchId, d.text);
}
BENCHMARK(DbSessionStore)->Unit(benchmark::kMillisecond);

void DbSessionLoad(benchmark::State& state) {
    DbBench& d = dbBench();
    SessionBench s(d.path);
    for (auto _ : state)
        if (db::OfficeStore(s.session).load(kBenchId).value_or("").size() != d.text.size())
            state.SkipWithError("short load");
}
BENCHMARK(DbSessionLoad)->Unit(benchmark::kMillisecond);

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
            if (const auto stall = r.counters.find("stall_ms"); stall != r.counters.end())
                stalls_.emplace_back(r.benchmark_name(), stall->second.value);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (baseline_ > 0) {
            std::printf("\nRatio to Baseline_CoreRead (%.1f ms):\n", baseline_);
            for (const auto& [name, t] : results_)
                if (name.rfind("Db", 0) != 0 && name.rfind("Baseline_Plain", 0) != 0)
                    std::printf("  %-28s %6.2f\n", name.c_str(), t / baseline_);
        }
        if (baseline_ > 0 && !stalls_.empty()) {
            std::printf("\nLongest stall (stall_ms) as a ratio to Baseline_CoreRead%s:\n",
                        busy_ ? ", beside a CPU-bound process per core" : "");
            for (const auto& [name, ms] : stalls_)
                std::printf("  %-36s %8.1f ms %6.2f\n", name.c_str(), ms, ms / baseline_);
        }
        ratio("DbSessionStore", "Baseline_PlainClientWrite");
        ratio("DbSessionLoad", "Baseline_PlainClientRead");
        ratio("DbStoreLargest", "Baseline_PlainClientWrite");
        ratio("DbLoadLargest", "Baseline_PlainClientRead");
    }

private:
    void ratio(const std::string& name, const std::string& baseline) const {
        double t = 0;
        double base = 0;
        for (const auto& [n, v] : results_) {
            if (n == name) t = v;
            if (n == baseline) base = v;
        }
        if (t > 0 && base > 0)
            std::printf("  %-28s %6.2f of %s\n", name.c_str(), t / base, baseline.c_str());
    }

    double baseline_ = 0;
    std::vector<std::pair<std::string, double>> results_;
    std::vector<std::pair<std::string, double>> stalls_;

public:
    bool busy_ = false;
};

// `--busy` (or ATS_BENCH_BUSY=1): one CPU-bound process per core runs beside
// the bench, as on an administrator's computer that is doing other work.
// They die with the bench, however it ends.
class BusyMachine {
public:
    BusyMachine() {
        const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
        const pid_t parent = getpid();
        for (unsigned i = 0; i < cores; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) _exit(0);
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (child > 0) children_.push_back(child);
        }
        std::fprintf(stderr, "busy: %zu CPU-bound processes beside the bench\n", children_.size());
    }
    ~BusyMachine() {
        for (pid_t child : children_) kill(child, SIGKILL);
        for (pid_t child : children_) waitpid(child, nullptr, 0);
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

private:
    std::vector<pid_t> children_;
};

// ---- One file opened in a fresh window, for window_memory_bench.sh: the
// memory it takes beyond the window's own start-up and the time until the
// person has seen every page of it.

long statusKiB(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kib = -1;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, key, n) == 0) kib = std::atol(line + n);
    std::fclose(f);
    return kib;
}

// Answers every question with Yes where offered (open the file anyway), and
// keeps what was said, so a refusal shows in the report.
class YesPrompts : public ScriptedPrompts {
public:
    PromptButton message(const MessageRequest& request) override {
        said.push_back(request.text);
        return (request.buttons & Yes) != 0 ? Yes : Ok;
    }
    std::vector<QString> said;
};

int openOneFile(const char* file) {
    YesPrompts prompts;
    TfrmATSPellar window{prompts, {QStringLiteral("/tmp/atspellar-bench"), {}}};
    window.show();
    QApplication::setActiveWindow(&window);
    const auto settle = [] {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    settle();
    const long startup = statusKiB("VmRSS:");
    // The peak from here on: the window's own start-up is not the file's.
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    QElapsedTimer clock;
    clock.start();
    auto* pages = window.findChild<QTabWidget*>(QStringLiteral("pc"));
    prompts.answerDialog(QString::fromLocal8Bit(file));
    window.findChild<QAction*>(QStringLiteral("miOpen"))->trigger();
    // What a person sees next: each page drawn, and the check of the file.
    for (int page : {0, 1, 2, 0}) {
        pages->setCurrentIndex(page);
        QApplication::processEvents();
        const QPixmap image = window.grab();
        benchmark::DoNotOptimize(image.cacheKey());
    }
    settle();
    const double shownSeconds = static_cast<double>(clock.elapsed()) / 1000.0 - 0.3;
    const long shownPeak = statusKiB("VmHWM:");
    // And the check of what the window holds (F7), its findings listed.
    window.findChild<QAction*>(QStringLiteral("miCheck"))->trigger();
    QApplication::processEvents();
    if (auto* panel = window.findChild<CheckPanel*>()) {
        QElapsedTimer wait;
        wait.start();
        while (panel->running() && wait.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const QPixmap checked = window.grab();
    benchmark::DoNotOptimize(checked.cacheKey());
    settle();
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0 - 0.6;
    const long peak = statusKiB("VmHWM:");
    std::printf("%ld %ld %.2f %ld %.2f\n", startup, shownPeak, shownSeconds, peak, seconds);
    for (const QString& text : prompts.said)
        std::fprintf(
            stderr, "said: %s\n",
            text.left(240)
                .replace(QRegularExpression(QStringLiteral("[\r\n]+")), QStringLiteral(" "))
                .toLocal8Bit()
                .constData());
    window.close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // `gui_bench --open FILE`: "start-up KiB, peak KiB, seconds" of one file
    // with its pages shown, then the same once the check panel has listed it.
    if (argc == 3 && std::strcmp(argv[1], "--open") == 0) return openOneFile(argv[2]);
    bool busy = qEnvironmentVariableIntValue("ATS_BENCH_BUSY") != 0;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--busy") == 0) {
            busy = true;
            std::copy(argv + i + 1, argv + argc + 1, argv + i);
            --argc;
            break;
        }
    benchmark::Initialize(&argc, argv);
    std::optional<BusyMachine> busyMachine;
    if (busy) busyMachine.emplace();
    // The file and the window are made before timing starts.
    largestFile();
    sharedBench();
    RatioReporter reporter;
    reporter.busy_ = busy;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    dbBenchSlot().reset();
    benchmark::Shutdown();
    return 0;
}
