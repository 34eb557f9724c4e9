// Recording into and loading a state file that holds 0, 100, 1,000 or 10,000
// queued UI actions, as the engine's recording does: each call checks the file
// for another writer, changes the record and saves it. Loading is set against
// Expat alone parsing the same bytes with empty handlers. After the table the
// program prints the ratios: recording with 10,000 queued actions against 100,
// and loading against Expat alone.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "state/StateStore.h"

using namespace qor;

namespace {

constexpr std::int64_t kFirstEpoch = 13000000000000000LL;
constexpr std::int64_t kEpochStep = 10000;  // one millisecond
// Calls between two resets of a growing queue to its size.
constexpr std::int64_t kCallsPerReset = 512;

std::string NarrowPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qor-state-bench-" + std::to_string(getpid()) + "-" + name +
           ".xml";
}

WideString WidePath(const std::string& path) {
    WideString wide;
    for (char c : path) wide.AppendUnit(static_cast<WideChar>(static_cast<unsigned char>(c)));
    return wide;
}

// Gives the store `actions` UI actions and three rows, and saves it whole.
void Fill(StateStore& store, std::int64_t actions) {
    store.ClearRegularMessages();
    store.ClearUiActions();
    store.SetUiDelay(36000000000LL);
    for (std::int64_t i = 0; i < actions; ++i)
        (void)store.AddUiAction(kFirstEpoch + i * kEpochStep, static_cast<std::int16_t>(i));
    for (int i = 0; i < 3; ++i) {
        RegularMessageRow row;
        if (row.Assign(i, u"comp%20a", u"10", u"1.0.0", 0, 0) != 0 || store.MergeRegularMessage(row, 1) != 0)
            std::abort();
    }
    if (store.SaveStateFile() != 0 || store.UiActions().size() != static_cast<std::size_t>(actions)) std::abort();
}

void Prepare(StateStore& store, const WideString& path, std::int64_t actions) {
    (void)store.LoadStateFile(path.Text());
    Fill(store, actions);
}

// Each call adds an action newer than every queued one, as a host's call
// does (its EPOCH is the time of the call). The queue is put back to its size
// now and then, with the clock stopped.
void BM_RecordUiAction(benchmark::State& state) {
    const std::string path = NarrowPath("ui");
    StateStore store;
    Prepare(store, WidePath(path), state.range(0));
    std::int64_t added = 0;
    for (auto _ : state) {
        if (added == kCallsPerReset) {
            state.PauseTiming();
            Fill(store, state.range(0));
            added = 0;
            state.ResumeTiming();
        }
        const std::int64_t epoch = kFirstEpoch + (state.range(0) + added) * kEpochStep;
        if (store.RecordUiAction(epoch, static_cast<std::int16_t>(added)) != 0)
            state.SkipWithError("RecordUiAction failed");
        ++added;
    }
    unlink(path.c_str());
}

// Each call adds one to the count of a queued row.
void BM_RecordRegularMessage(benchmark::State& state) {
    const std::string path = NarrowPath("regular");
    StateStore store;
    Prepare(store, WidePath(path), state.range(0));
    for (auto _ : state) {
        if (store.RecordRegularMessage(1, u"comp%20a", u"10", u"1.0.0", 0, 0) != 0)
            state.SkipWithError("RecordRegularMessage failed");
    }
    unlink(path.c_str());
}

void BM_LoadStateFile(benchmark::State& state) {
    const std::string path = NarrowPath("load");
    {
        StateStore writer;
        Prepare(writer, WidePath(path), state.range(0));
    }
    const WideString widePath = WidePath(path);
    for (auto _ : state) {
        StateStore store;
        if (store.LoadStateFile(widePath.Text()) != 0 ||
            store.UiActions().size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("LoadStateFile failed");
    }
    unlink(path.c_str());
}

void XMLCALL IgnoreStartElement(void*, const XML_Char*, const XML_Char**) {}

// The same file's bytes, from memory, through Expat alone: created without an
// encoding, an empty start-element handler, 4,096-byte blocks and an empty
// final block, as the loader feeds it.
void BM_ExpatAlone(benchmark::State& state) {
    const std::string path = NarrowPath("expat");
    {
        StateStore writer;
        Prepare(writer, WidePath(path), state.range(0));
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path.c_str());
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

// Prints the usual table and keeps each benchmark's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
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

    void PrintRatio(const char* title, const std::string& numerator, const std::string& denominator,
                    double goal) const {
        const auto a = times_.find(numerator);
        const auto b = times_.find(denominator);
        if (a == times_.end() || b == times_.end() || b->second <= 0) return;
        std::printf("  %-40s %10.2f us / %10.2f us = %5.2f  (goal: at most %.1f)\n", title, a->second, b->second,
                    a->second / b->second, goal);
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, bool> fromMean_;
};

}  // namespace

BENCHMARK(BM_RecordUiAction)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordRegularMessage)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadStateFile)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExpatAlone)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios (real time)\n");
    reporter.PrintRatio("RecordUiAction 10,000 / 100 queued", "BM_RecordUiAction/10000", "BM_RecordUiAction/100", 3);
    reporter.PrintRatio("RecordRegularMessage 10,000 / 100 queued", "BM_RecordRegularMessage/10000",
                        "BM_RecordRegularMessage/100", 3);
    reporter.PrintRatio("LoadStateFile / Expat alone, 10,000", "BM_LoadStateFile/10000", "BM_ExpatAlone/10000", 1.5);
    benchmark::Shutdown();
    return 0;
}
