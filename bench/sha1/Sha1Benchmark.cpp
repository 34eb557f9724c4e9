// SHA-1 throughput of the plain and SSE2 block functions and of OpenSSL, on
// 64-byte, 512-byte and 1 MiB inputs; prints the ratios after the table.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "runtime/crypto/HashProvider.h"

namespace {

std::vector<unsigned char> Input(std::size_t length) {
    std::vector<unsigned char> data(length);
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
    return data;
}

void Digest(benchmark::State& state, qor::Sha1BlockFunction block) {
    const auto data = Input(static_cast<std::size_t>(state.range(0)));
    qor::Sha1HashProvider sha1(block);
    std::uint8_t digest[20];
    for (auto _ : state) {
        sha1.Init();
        sha1.Update(data.data(), data.size());
        sha1.Final(digest, sizeof(digest));
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void Plain(benchmark::State& state) { Digest(state, &qor::Sha1BlockPlain); }
void Sse2(benchmark::State& state) { Digest(state, &qor::Sha1BlockSse2); }

void OpenSsl(benchmark::State& state) {
    const auto data = Input(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[SHA_DIGEST_LENGTH];
    for (auto _ : state) {
        SHA1(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(Plain)->Arg(64)->Arg(512)->Arg(1 << 20);
BENCHMARK(Sse2)->Arg(64)->Arg(512)->Arg(1 << 20);
BENCHMARK(OpenSsl)->Arg(64)->Arg(512)->Arg(1 << 20);

// Keeps the console table and remembers each run's throughput.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) throughput[run.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> throughput;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nSSE2 form selected at start-up: %s\n",
                qor::Sha1SelectedBlockFunction() == &qor::Sha1BlockSse2 ? "yes" : "no");
    std::printf("%-10s %12s %12s %12s %12s %12s\n", "input", "plain MB/s", "SSE2 MB/s", "OpenSSL MB/s", "SSE2/plain",
                "OpenSSL/SSE2");
    for (const char* size : {"64", "512", "1048576"}) {
        const double plain = reporter.throughput[std::string("Plain/") + size];
        const double sse2 = reporter.throughput[std::string("Sse2/") + size];
        const double openssl = reporter.throughput[std::string("OpenSsl/") + size];
        if (plain <= 0 || sse2 <= 0 || openssl <= 0) continue;
        std::printf("%-10s %12.1f %12.1f %12.1f %12.2f %12.2f\n", size, plain / 1e6, sse2 / 1e6, openssl / 1e6,
                    sse2 / plain, openssl / sse2);
    }
    benchmark::Shutdown();
    return 0;
}
