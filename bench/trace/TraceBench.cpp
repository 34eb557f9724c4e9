// What the trace costs a host: QorRLRegularReport through the built library
// (which rewrites the state file each time) with QORRL_TRACE unset and set,
// and a single trace point off and on. The figures are printed side by side
// at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "api/ReportLibrary.h"
#include "engine/ReportLibraryApi.h"
#include "runtime/trace/Trace.h"

namespace {


std::string ScratchPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qor-trace-bench-" + std::to_string(getpid()) + "-" + name;
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
const QorRLChar* W(const std::u16string& text) { return reinterpret_cast<const QorRLChar*>(text.c_str()); }

// One engine without a worker, initialised with the environment as given.
void Recording(benchmark::State& state, bool traceOn) {
    qor::test::ReportLibraryApi exports;
    if (!exports.Load(QOR_REPORT_LIBRARY_PATH)) {
        exports.Unload();
        state.SkipWithError("the library cannot be loaded");
        return;
    }
    const auto init3 = exports.init3;
    const auto destroy = exports.destroy;
    const auto regular = exports.regular;
    const std::string statePath = ScratchPath("state.xml");
    const std::string tracePath = ScratchPath("trace.log");
    if (traceOn)
        setenv("QORRL_TRACE", tracePath.c_str(), 1);
    else
        unsetenv("QORRL_TRACE");
    const std::u16string wideState = Wide(statePath);
    if (init3(W(wideState), W(u"10"), W(u"1.0"), nullptr, 0, nullptr, 0, nullptr, nullptr, 0) != 0) {
        state.SkipWithError("initialisation failed");
    } else {
        for (auto _ : state) {
            if (regular(1, W(u"AV")) != 0) state.SkipWithError("recording failed");
        }
        destroy();
    }
    unsetenv("QORRL_TRACE");
    exports.Unload();
    unlink(statePath.c_str());
    unlink(tracePath.c_str());
}

void BM_RecordingTraceOff(benchmark::State& state) { Recording(state, false); }
void BM_RecordingTraceOn(benchmark::State& state) { Recording(state, true); }

void TracePoint(benchmark::State& state, bool traceOn) {
    const std::string tracePath = ScratchPath("point.log");
    const std::u16string wide = Wide(tracePath);
    if (traceOn) qor::StartTrace(reinterpret_cast<const qor::WideChar*>(wide.c_str()));
    int i = 0;
    for (auto _ : state) QOR_TRACE(u"record QorRLRegularReport lic=%d components=\"%s\" result=0x00000000", ++i, u"AV");
    qor::StopTrace();
    unlink(tracePath.c_str());
}

void BM_TracePointOff(benchmark::State& state) { TracePoint(state, false); }
void BM_TracePointOn(benchmark::State& state) { TracePoint(state, true); }

BENCHMARK(BM_RecordingTraceOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordingTraceOn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TracePointOff)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TracePointOn)->Unit(benchmark::kNanosecond);

// Keeps the console output and remembers each figure for the closing table.
class SideBySide : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const double perUnit = run.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0;
            nanoseconds_[run.benchmark_name()] = run.GetAdjustedRealTime() * perUnit;
        }
    }
    void Print() const {
        std::printf("\n%-18s %14s %14s %14s\n", "", "trace off", "trace on", "on - off");
        Row("recording (us)", "BM_RecordingTraceOff", "BM_RecordingTraceOn", 1e3);
        Row("trace point (ns)", "BM_TracePointOff", "BM_TracePointOn", 1.0);
        const double recording = Figure("BM_RecordingTraceOff");
        const double point = Figure("BM_TracePointOff");
        if (recording > 0 && point >= 0) {
            std::printf("a recording passes one trace point; while off it costs %.4f%% of the recording\n",
                        point / recording * 100.0);
        }
    }

private:
    double Figure(const char* name) const {
        const auto found = nanoseconds_.find(name);
        return found == nanoseconds_.end() ? -1.0 : found->second;
    }
    void Row(const char* label, const char* off, const char* on, double unit) const {
        const double a = Figure(off);
        const double b = Figure(on);
        if (a < 0 || b < 0) return;
        std::printf("%-18s %14.3f %14.3f %+14.3f\n", label, a / unit, b / unit, (b - a) / unit);
    }
    std::map<std::string, double> nanoseconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SideBySide reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print();
    benchmark::Shutdown();
    return 0;
}
