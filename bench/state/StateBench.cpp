// Recording into and loading a state file that holds 0, 100, 1,000 or 10,000
// queued UI actions. Each recording checks the file for another writer,
// merges and rewrites the whole file, as the engine's recording does.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "state/StateStore.h"

using namespace qor;

namespace {

WideString BenchPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    const std::string path =
        std::string(dir && *dir ? dir : "/tmp") + "/qor-state-bench-" + std::to_string(getpid()) + "-" + name + ".xml";
    WideString wide;
    for (char c : path) wide.AppendUnit(static_cast<WideChar>(static_cast<unsigned char>(c)));
    return wide;
}

// A saved store with `actions` UI actions and a few rows.
void Prepare(StateStore& store, const WideString& path, std::int64_t actions) {
    (void)store.LoadStateFile(path.Text());
    store.ClearRegularMessages();
    store.ClearUiActions();
    store.SetUiDelay(36000000000LL);
    for (std::int64_t i = 0; i < actions; ++i)
        (void)store.AddUiAction(13000000000000000LL + i * 10000, static_cast<std::int16_t>(i));
    for (int i = 0; i < 3; ++i) {
        RegularMessageRow row;
        if (row.Assign(i, u"comp%20a", u"10", u"1.0.0", 0, 0) != 0 || store.MergeRegularMessage(row, 1) != 0)
            std::abort();
    }
    if (store.SaveStateFile() != 0 || store.UiActions().size() != static_cast<std::size_t>(actions)) std::abort();
}

void BM_RecordUiAction(benchmark::State& state) {
    const WideString path = BenchPath("ui");
    StateStore store;
    Prepare(store, path, state.range(0));
    // Each new action replaces the newest one, so the count stays as set.
    const std::int64_t epoch = 13000000000000000LL + (state.range(0) > 0 ? state.range(0) - 1 : 0) * 10000;
    std::int16_t id = 0;
    for (auto _ : state) {
        if (store.RecordUiAction(epoch, ++id) != 0) state.SkipWithError("RecordUiAction failed");
    }
    unlink(std::string(path.Text(), path.Text() + path.Length()).c_str());
}

void BM_RecordRegularMessage(benchmark::State& state) {
    const WideString path = BenchPath("regular");
    StateStore store;
    Prepare(store, path, state.range(0));
    for (auto _ : state) {
        if (store.RecordRegularMessage(1, u"comp%20a", u"10", u"1.0.0", 0, 0) != 0)
            state.SkipWithError("RecordRegularMessage failed");
    }
    unlink(std::string(path.Text(), path.Text() + path.Length()).c_str());
}

void BM_LoadStateFile(benchmark::State& state) {
    const WideString path = BenchPath("load");
    {
        StateStore writer;
        Prepare(writer, path, state.range(0));
    }
    for (auto _ : state) {
        StateStore store;
        if (store.LoadStateFile(path.Text()) != 0 ||
            store.UiActions().size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("LoadStateFile failed");
    }
    unlink(std::string(path.Text(), path.Text() + path.Length()).c_str());
}

}  // namespace

BENCHMARK(BM_RecordUiAction)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordRegularMessage)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadStateFile)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
