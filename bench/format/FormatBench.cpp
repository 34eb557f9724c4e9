// The report query and a state-file line, formatted with the library's
// formatter and with the C library, and the ratio of the two times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>

#include "runtime/format/Formatter.h"

namespace {

using qor::ByteString;
using qor::WideString;

// The twelve pairs of a regular report: keys and realistic values.
#define QOR_QUERY_FORMAT(S, D)                                                                                         \
    S "=" S "&" S "=" S "&" S "=" S "&" S "=" S "-" S "&" S "=" S "&" S "=" S "&" S "=" S "&" S "=" S "&" S "=" S      \
      "&" S "=" D "&" S "=" S "&" S "=" D
#define QOR_QUERY_ARGS(P)                                                                                              \
    P##"v", P##"00003", P##"pid", P##"120", P##"pv", P##"5%2E2%2E1%2E40", P##"mid",                                    \
        P##"7F3A9C21B04E4D6A8E2F1C5B9D0A3E77", P##"3f786850e387550fdab836ed7e6dc881de23001b", P##"lic", P##"2",        \
        P##"components", P##"core%2Cscanner%2Cupdater%2Cfirewall", P##"os", P##"Windows%20OS%2010%2E0%2E1%2E19045%20", \
        P##"model", P##"PC", P##"marketing_id", P##"MKT%2D0042", P##"action", 0, P##"desc", P##"", P##"usage", 17

#define QOR_LINE_FORMAT(S, D)                                                                                          \
    "    <" S " " S "=\"" D "\" " S "=\"" S "\" " S "=\"" D "\" " S "=\"" S "\" " S "=\"" S "\" />"
#define QOR_LINE_ARGS(P)                                                                                               \
    P##"REGULAR_MESSAGE", P##"ELEMENT_COUNT", 3, P##"APP_ID", P##"120", P##"LICENSE_TYPE", 2, P##"COMPONENTS",         \
        P##"core%2Cscanner%2Cupdater", P##"PRODUCT_VERSION", P##"5%2E2%2E1%2E40"

void QueryWideOurs(benchmark::State& state) {
    WideString out;
    for (auto _ : state) {
        if (qor::FormatWide(out, u"" QOR_QUERY_FORMAT("%s", "%d"), QOR_QUERY_ARGS(u)) < 0)
            state.SkipWithError("failed");
        benchmark::DoNotOptimize(out.Text());
    }
}
void QueryWideC(benchmark::State& state) {
    wchar_t out[1024];
    for (auto _ : state) {
        if (std::swprintf(out, 1024, L"" QOR_QUERY_FORMAT("%ls", "%d"), QOR_QUERY_ARGS(L)) < 0)
            state.SkipWithError("failed");
        benchmark::DoNotOptimize(out);
    }
}
void QueryBytesOurs(benchmark::State& state) {
    ByteString out;
    for (auto _ : state) {
        if (qor::FormatBytes(out, QOR_QUERY_FORMAT("%s", "%d"), QOR_QUERY_ARGS()) < 0) state.SkipWithError("failed");
        benchmark::DoNotOptimize(out.Text());
    }
}
void QueryBytesC(benchmark::State& state) {
    char out[1024];
    for (auto _ : state) {
        if (std::snprintf(out, sizeof(out), QOR_QUERY_FORMAT("%s", "%d"), QOR_QUERY_ARGS()) < 0)
            state.SkipWithError("failed");
        benchmark::DoNotOptimize(out);
    }
}
void LineWideOurs(benchmark::State& state) {
    WideString out;
    for (auto _ : state) {
        if (qor::FormatWide(out, u"" QOR_LINE_FORMAT("%s", "%d"), QOR_LINE_ARGS(u)) < 0) state.SkipWithError("failed");
        benchmark::DoNotOptimize(out.Text());
    }
}
void LineWideC(benchmark::State& state) {
    wchar_t out[512];
    for (auto _ : state) {
        if (std::swprintf(out, 512, L"" QOR_LINE_FORMAT("%ls", "%d"), QOR_LINE_ARGS(L)) < 0)
            state.SkipWithError("failed");
        benchmark::DoNotOptimize(out);
    }
}
void LineBytesOurs(benchmark::State& state) {
    ByteString out;
    for (auto _ : state) {
        if (qor::FormatBytes(out, QOR_LINE_FORMAT("%s", "%d"), QOR_LINE_ARGS()) < 0) state.SkipWithError("failed");
        benchmark::DoNotOptimize(out.Text());
    }
}
void LineBytesC(benchmark::State& state) {
    char out[512];
    for (auto _ : state) {
        if (std::snprintf(out, sizeof(out), QOR_LINE_FORMAT("%s", "%d"), QOR_LINE_ARGS()) < 0)
            state.SkipWithError("failed");
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(QueryWideOurs);
BENCHMARK(QueryWideC);
BENCHMARK(QueryBytesOurs);
BENCHMARK(QueryBytesC);
BENCHMARK(LineWideOurs);
BENCHMARK(LineWideC);
BENCHMARK(LineBytesOurs);
BENCHMARK(LineBytesC);

// Prints the usual table and keeps the times so the ratios can follow it.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the mean stands for the benchmark; otherwise the run.
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name != "mean") continue;
                fromMean_[name] = true;
            } else if (fromMean_[name]) {
                continue;
            }
            times_[name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\nours / C library (CPU time; goal: at most 1.5)\n");
        for (const char* name : {"QueryWide", "QueryBytes", "LineWide", "LineBytes"}) {
            const auto ours = times_.find(std::string(name) + "Ours");
            const auto c = times_.find(std::string(name) + "C");
            if (ours == times_.end() || c == times_.end() || c->second <= 0) continue;
            std::printf("  %-11s %9.1f ns  vs %9.1f ns   ratio %.2f\n", name, ours->second, c->second,
                        ours->second / c->second);
        }
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, bool> fromMean_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
