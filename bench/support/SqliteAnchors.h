// The anchor benchmarks beside each kind of recording, on a queue of
// state.range(0) rows (or UI actions): the same three recordings into an
// SQLite WAL queue (SqliteQueue.h). A growing queue is put back to its size
// every `callsPerReset` calls with the clock stopped.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/support/SqliteQueue.h"

namespace qor::bench {

// Row components "<format with one %d>", UI action times from firstEpoch on
// in steps of one millisecond (100-ns units since 1970).
struct AnchorQueue {
    const char* components;
    std::int64_t firstEpoch;
    int callsPerReset;
};

inline void SqliteDistinctRow(benchmark::State& state, const std::string& path, const AnchorQueue& q) {
    SqliteQueue queue(path);
    const int rows = static_cast<int>(state.range(0));
    queue.Fill(rows, q.components, 0, q.firstEpoch);
    int added = 0;
    char text[32];
    for (auto _ : state) {
        if (added == q.callsPerReset) {
            state.PauseTiming();
            queue.Fill(rows, q.components, 0, q.firstEpoch);
            added = 0;
            state.ResumeTiming();
        }
        std::snprintf(text, sizeof text, q.components, rows + added++);
        queue.RecordRow(text);
    }
}

inline void SqliteEqualRow(benchmark::State& state, const std::string& path, const AnchorQueue& q) {
    SqliteQueue queue(path);
    const int rows = static_cast<int>(state.range(0));
    queue.Fill(rows, q.components, 0, q.firstEpoch);
    char text[32];
    std::snprintf(text, sizeof text, q.components, rows / 2);
    for (auto _ : state) queue.RecordRow(text);
}

inline void SqliteUiAction(benchmark::State& state, const std::string& path, const AnchorQueue& q) {
    constexpr std::int64_t kEpochStep = 10000;  // one millisecond
    SqliteQueue queue(path);
    const int actions = static_cast<int>(state.range(0));
    queue.Fill(3, q.components, actions, q.firstEpoch);
    std::int64_t added = 0;
    for (auto _ : state) {
        if (added == q.callsPerReset) {
            state.PauseTiming();
            queue.Fill(3, q.components, actions, q.firstEpoch);
            added = 0;
            state.ResumeTiming();
        }
        queue.RecordUiAction(q.firstEpoch + (actions + added) * kEpochStep, static_cast<int>(added));
        ++added;
    }
}

}  // namespace qor::bench
