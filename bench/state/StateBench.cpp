// Recording into and loading a state file that holds 100 or 9,000 queued rows
// (the store takes at most 10,000; 9,000 leave room for the rows a benchmark
// adds), or 100, 10,000 or 65,000 UI actions (at most 65,535), as the
// engine's recording does: each call checks
// the file for another writer, changes the record and saves it. Three kinds of
// recording: a row of new texts (the queue grows by one), a row equal to a
// queued one (its count goes up) and a UI action. Beside each, in the same
// run, an SQLite queue in WAL mode does the same work (the anchor); loading a
// file of rows, and one of 65,535 UI actions, is set against Expat alone
// parsing the same bytes with empty handlers. After the table the program
// prints each goal's ratio.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "bench/support/SqliteAnchors.h"
#include "state/StateStore.h"

using namespace qor;

namespace {

constexpr std::int64_t kFirstEpoch = 13000000000000000LL;
constexpr std::int64_t kEpochStep = 10000;  // one millisecond
// Calls between two resets of a growing queue to its size.
constexpr std::int64_t kCallsPerReset = 512;
// The queued rows' components; a new row's sort after all of them, as the
// rows a host records over time mostly do.
constexpr const char* kComponents = "comp%07d";

std::string NarrowPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qor-state-bench-" + std::to_string(getpid()) + "-" + name;
}

WideString WidePath(const std::string& path) {
    WideString wide;
    for (char c : path) wide.AppendUnit(static_cast<WideChar>(static_cast<unsigned char>(c)));
    return wide;
}

// The state file and the rollback record the saves leave beside it.
void RemoveFiles(const std::string& path) {
    unlink(path.c_str());
    unlink((path + ".rollback").c_str());
}

WideString Components(std::int64_t i) {
    char text[32];
    std::snprintf(text, sizeof text, kComponents, static_cast<int>(i));
    return WidePath(text);
}

// Gives the store `rows` rows and `actions` UI actions, and saves it whole.
void Fill(StateStore& store, std::int64_t rows, std::int64_t actions) {
    store.ClearRegularMessages();
    store.ClearUiActions();
    store.SetUiDelay(36000000000LL);
    for (std::int64_t i = 0; i < actions; ++i)
        (void)store.AddUiAction(kFirstEpoch + i * kEpochStep, static_cast<std::int16_t>(i));
    for (std::int64_t i = 0; i < rows; ++i) {
        RegularMessageRow row;
        if (row.Assign(1, Components(i).Text(), u"120", u"2013.0.1", 0, 0) != 0 ||
            store.MergeRegularMessage(row, 1) != 0)
            std::abort();
    }
    if (store.SaveStateFile() != 0 || store.UiActions().size() != static_cast<std::size_t>(actions) ||
        store.RegularMessages().size() != static_cast<std::size_t>(rows))
        std::abort();
}

void Prepare(StateStore& store, const WideString& path, std::int64_t rows, std::int64_t actions) {
    (void)store.LoadStateFile(path.Text());
    Fill(store, rows, actions);
}

// A row of new texts each call: the queue grows by one, and is put back to its
// size now and then with the clock stopped.
void BM_RecordDistinctRow(benchmark::State& state) {
    const std::string path = NarrowPath("distinct.xml");
    StateStore store;
    const std::int64_t rows = state.range(0);
    Prepare(store, WidePath(path), rows, 0);
    std::int64_t added = 0;
    for (auto _ : state) {
        if (added == kCallsPerReset) {
            state.PauseTiming();
            Fill(store, rows, 0);
            added = 0;
            state.ResumeTiming();
        }
        state.PauseTiming();
        const WideString components = Components(rows + added);
        state.ResumeTiming();
        if (store.RecordRegularMessage(1, components.Text(), u"120", u"2013.0.1", 0, 0) != 0)
            state.SkipWithError("RecordRegularMessage failed");
        ++added;
    }
    RemoveFiles(path);
}

// The row in the middle of the queue each call: its count goes up.
void BM_RecordEqualRow(benchmark::State& state) {
    const std::string path = NarrowPath("equal.xml");
    StateStore store;
    Prepare(store, WidePath(path), state.range(0), 0);
    const WideString components = Components(state.range(0) / 2);
    for (auto _ : state) {
        if (store.RecordRegularMessage(1, components.Text(), u"120", u"2013.0.1", 0, 0) != 0)
            state.SkipWithError("RecordRegularMessage failed");
    }
    RemoveFiles(path);
}

// Each call adds an action newer than every queued one, as a host's call
// does (its EPOCH is the time of the call), beside three rows.
void BM_RecordUiAction(benchmark::State& state) {
    const std::string path = NarrowPath("ui.xml");
    StateStore store;
    Prepare(store, WidePath(path), 3, state.range(0));
    std::int64_t added = 0;
    for (auto _ : state) {
        if (added == kCallsPerReset) {
            state.PauseTiming();
            Fill(store, 3, state.range(0));
            added = 0;
            state.ResumeTiming();
        }
        const std::int64_t epoch = kFirstEpoch + (state.range(0) + added) * kEpochStep;
        if (store.RecordUiAction(epoch, static_cast<std::int16_t>(added)) != 0)
            state.SkipWithError("RecordUiAction failed");
        ++added;
    }
    RemoveFiles(path);
}

// The anchor's three recordings on a queue of the same length.
constexpr bench::AnchorQueue kAnchor{kComponents, kFirstEpoch, kCallsPerReset};
void BM_SqliteDistinctRow(benchmark::State& state) {
    bench::SqliteDistinctRow(state, NarrowPath("distinct.sqlite"), kAnchor);
}
void BM_SqliteEqualRow(benchmark::State& state) { bench::SqliteEqualRow(state, NarrowPath("equal.sqlite"), kAnchor); }
void BM_SqliteUiAction(benchmark::State& state) { bench::SqliteUiAction(state, NarrowPath("ui.sqlite"), kAnchor); }

// Loads a file of `rows` rows and `actions` UI actions, made in a store of
// its own, with a new store each time, as initialisation does.
void LoadFile(benchmark::State& state, const char* name, std::int64_t rows, std::int64_t actions) {
    const std::string path = NarrowPath(name);
    const WideString widePath = WidePath(path);
    {
        StateStore writer;
        Prepare(writer, widePath, rows, actions);
    }
    for (auto _ : state) {
        StateStore store;
        if (store.LoadStateFile(widePath.Text()) != 0 ||
            store.RegularMessages().size() != static_cast<std::size_t>(rows) ||
            store.UiActions().size() != static_cast<std::size_t>(actions))
            state.SkipWithError("LoadStateFile failed");
    }
    RemoveFiles(path);
}

void XMLCALL IgnoreStartElement(void*, const XML_Char*, const XML_Char**) {}

// The same file's bytes, from memory, through Expat alone: created without an
// encoding, an empty start-element handler, 4,096-byte blocks and an empty
// final block.
void ExpatAlone(benchmark::State& state, const char* name, std::int64_t rows, std::int64_t actions) {
    const std::string path = NarrowPath(name);
    {
        StateStore writer;
        Prepare(writer, WidePath(path), rows, actions);
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RemoveFiles(path);
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetStartElementHandler(parser, IgnoreStartElement);
        bool ok = true;
        for (std::size_t at = 0; ok && at < bytes.size(); at += 4096) {
            const std::size_t block = bytes.size() - at < 4096 ? bytes.size() - at : 4096;
            ok = XML_Parse(parser, bytes.data() + at, static_cast<int>(block), XML_FALSE) == XML_STATUS_OK;
        }
        if (!ok || XML_Parse(parser, bytes.data(), 0, XML_TRUE) != XML_STATUS_OK)
            state.SkipWithError("Expat rejected the file");
        XML_ParserFree(parser);
    }
}

// Rows beside no UI actions, and UI actions beside three rows.
// The memory a queue of rows holds in a host: stores that each loaded the
// file and recorded one more row (so each holds the image of its save too),
// as the growth of the process's resident pages per store, against the
// file's size. Reported as the counter "rss_per_file_byte".
double gRssPerFileByte = 0;

std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void BM_HeldQueueMemory(benchmark::State& state) {
    constexpr int kStores = 8;
    const std::string path = NarrowPath("held.xml");
    const WideString widePath = WidePath(path);
    {
        StateStore writer;
        Prepare(writer, widePath, state.range(0), 0);
    }
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const double fileBytes = static_cast<double>(file.tellg());
    for (auto _ : state) {
        const std::size_t before = ResidentBytes();
        {
            StateStore stores[kStores];
            for (StateStore& store : stores) {
                if (store.LoadStateFile(widePath.Text()) != 0 ||
                    store.RecordRegularMessage(2, u"held", u"120", u"2013.0.1", 0, 0) != 0)
                    state.SkipWithError("load or recording failed");
            }
            const double perStore = static_cast<double>(ResidentBytes() - before) / kStores;
            gRssPerFileByte = perStore / fileBytes;
            state.counters["rss_per_file_byte"] = gRssPerFileByte;
        }
        // The next store starts from the file as it was.
        StateStore writer;
        Prepare(writer, widePath, state.range(0), 0);
    }
    RemoveFiles(path);
}

void BM_LoadStateFile(benchmark::State& state) { LoadFile(state, "load.xml", state.range(0), 0); }
void BM_ExpatAlone(benchmark::State& state) { ExpatAlone(state, "expat.xml", state.range(0), 0); }
void BM_LoadUiActions(benchmark::State& state) { LoadFile(state, "load-ui.xml", 3, state.range(0)); }
void BM_ExpatAloneUiActions(benchmark::State& state) { ExpatAlone(state, "expat-ui.xml", 3, state.range(0)); }

// Prints the usual table and keeps each benchmark's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that a saved run reads as text.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the mean stands for the benchmark.
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name != "mean") continue;
                fromMean_[name] = true;
            } else if (fromMean_.count(name)) {
                continue;
            }
            times_[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio(const std::string& numerator, const std::string& denominator, double goal) const {
        const auto a = times_.find(numerator);
        const auto b = times_.find(denominator);
        if (a == times_.end() || b == times_.end() || b->second <= 0) return;
        const double ratio = a->second / b->second;
        std::printf("  %-34s / %-28s %10.2f us / %10.2f us = %6.2f  goal <= %.1f  %s\n", numerator.c_str() + 3,
                    denominator.c_str() + 3, a->second, b->second, ratio, goal, ratio <= goal ? "met" : "NOT met");
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, bool> fromMean_;
};

void RowSizes(benchmark::internal::Benchmark* b) {
    b->ArgName("queued")->Arg(100)->Arg(9000)->Unit(benchmark::kMicrosecond);
}
void ActionSizes(benchmark::internal::Benchmark* b) {
    b->ArgName("queued")->Arg(100)->Arg(10000)->Arg(65000)->Unit(benchmark::kMicrosecond);
}
void LoadSizes(benchmark::internal::Benchmark* b) {
    b->ArgName("queued")->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
}
void LoadActionSizes(benchmark::internal::Benchmark* b) {
    b->ArgName("queued")->Arg(65535)->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_RecordDistinctRow)->Apply(RowSizes);
BENCHMARK(BM_SqliteDistinctRow)->Apply(RowSizes);
BENCHMARK(BM_RecordEqualRow)->Apply(RowSizes);
BENCHMARK(BM_SqliteEqualRow)->Apply(RowSizes);
BENCHMARK(BM_RecordUiAction)->Apply(ActionSizes);
BENCHMARK(BM_SqliteUiAction)->Apply(ActionSizes);
BENCHMARK(BM_LoadStateFile)->Apply(LoadSizes);
BENCHMARK(BM_ExpatAlone)->Apply(LoadSizes);
BENCHMARK(BM_LoadUiActions)->Apply(LoadActionSizes);
BENCHMARK(BM_HeldQueueMemory)->ArgName("queued")->Arg(9999)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatAloneUiActions)->Apply(LoadActionSizes);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ngoals (real time; with repetitions, the means)\n");
    // Rows: the 10,000 goal at 9,000 (the most a benchmark can grow under
    // the cap); UI actions: the 100,000 goal at 65,000 (the cap).
    for (const char* kind : {"DistinctRow", "EqualRow"}) {
        const std::string mine = std::string("BM_Record") + kind + "/queued:";
        reporter.PrintRatio(mine + "9000", mine + "100", 1.5);
        reporter.PrintRatio(mine + "9000", std::string("BM_Sqlite") + kind + "/queued:9000", 2);
    }
    const std::string ui = "BM_RecordUiAction/queued:";
    reporter.PrintRatio(ui + "10000", ui + "100", 1.5);
    reporter.PrintRatio(ui + "65000", ui + "100", 3);
    reporter.PrintRatio(ui + "10000", "BM_SqliteUiAction/queued:10000", 2);
    // Loading: the 10,000 rows of the cap, and the 65,535 UI actions of
    // theirs held to the same goal.
    reporter.PrintRatio("BM_LoadStateFile/queued:10000", "BM_ExpatAlone/queued:10000", 1.5);
    reporter.PrintRatio("BM_LoadUiActions/queued:65535", "BM_ExpatAloneUiActions/queued:65535", 1.5);
    if (gRssPerFileByte > 0)
        std::printf("  memory of a queue of 10,000 rows: %.2f times the file's size in resident pages  goal: a few\n",
                    gRssPerFileByte);
    benchmark::Shutdown();
    return 0;
}
