// What a state file of 1,000,000 rows (about 125 MB, as any local user may
// write one where the file is shared) costs a host's initialisation: the
// load and the save that follows it, set against the same for a file that
// holds exactly the row cap. Each iteration starts from a fresh copy of the
// file, with the clock stopped. Beside the times the program prints, for one
// initialisation of each file, the peak memory of a child process that does
// only that (its maximum resident size less that of a child that does
// nothing), and the rows the record took in.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "state/StateStore.h"

using namespace qor;

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kAtTheCap = static_cast<std::int64_t>(kMaxRegularMessages);
constexpr std::int64_t kMillion = 1000000;

std::string ScratchPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qor-caps-bench-" + std::to_string(getpid()) + "-" + name;
}

WideString WidePath(const std::string& path) {
    WideString wide;
    for (char c : path) wide.AppendUnit(static_cast<WideChar>(static_cast<unsigned char>(c)));
    return wide;
}

// A file as the writer lays it out, with `rows` distinct rows of the usual
// size and a few UI actions after them.
const std::string& MasterFile(std::int64_t rows) {
    static std::map<std::int64_t, std::string> made;
    auto found = made.find(rows);
    if (found != made.end()) return found->second;
    const std::string path = ScratchPath("master-" + std::to_string(rows) + ".xml");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" ?>\r\n<ROOT>\r\n    <USAGE NEXT_CONNECTION=\"133000000000000000\" "
           "DELAY=\"864000000000\" NEXT_UI_CONNECTION=\"133000000000000000\" UI_DELAY=\"36000000000\" />\r\n";
    char line[256];
    for (std::int64_t i = 0; i < rows; ++i) {
        std::snprintf(line, sizeof line,
                      "    <REGULAR_MESSAGE ELEMENT_COUNT=\"3\" APP_ID=\"120\" LICENSE_TYPE=\"1\" "
                      "COMPONENTS=\"AV%%2CFW%%2C%08lld\" PRODUCT_VERSION=\"7%%2E1\" />\r\n",
                      static_cast<long long>(i));
        out << line;
    }
    for (int i = 0; i < 10; ++i) out << "    <UI_ACTION EPOCH=\"1767225600000000" << i << "\" ACTION_ID=\"7\" />\r\n";
    out << "</ROOT>\r\n";
    out.close();
    return made.emplace(rows, path).first->second;
}

// Load and save, as initialisation does; the rows the record took in.
std::size_t Initialise(const std::string& path) {
    StateStore store;
    store.ClearRegularMessages();
    store.ClearUiActions();
    (void)store.LoadStateFile(WidePath(path).Text());
    if (store.SaveStateFile() != 0) return 0;
    return store.RegularMessages().size();
}

// Peak resident megabytes of a child that initialises from a fresh copy
// (or, with an empty master, does nothing).
double ChildPeakMegabytes(const std::string& master) {
    const std::string work = ScratchPath("peak.xml");
    if (!master.empty()) fs::copy_file(master, work, fs::copy_options::overwrite_existing);
    const pid_t child = fork();
    if (child == 0) _exit(master.empty() || Initialise(work) != 0 ? 0 : 1);
    int status = 0;
    rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    fs::remove(work);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_Initialisation(benchmark::State& state) {
    const std::string& master = MasterFile(state.range(0));
    const std::string work = ScratchPath("work.xml");
    std::size_t taken = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(master, work, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        taken = Initialise(work);
    }
    fs::remove(work);
    if (taken != kMaxRegularMessages) state.SkipWithError("the record did not take exactly the row cap");
    state.counters["rows_taken"] = static_cast<double>(taken);
    state.counters["file_MB"] = static_cast<double>(fs::file_size(master)) / 1e6;
}

// Prints the usual table and keeps each benchmark's time.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) times_[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Milliseconds(const std::string& name) const {
        const auto found = times_.find(name);
        return found == times_.end() ? -1 : found->second;
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

BENCHMARK(BM_Initialisation)->Arg(kAtTheCap)->Arg(kMillion)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Measured first, while this process's heap is small: a child would
    // otherwise reuse the pages the benchmark's runs left resident.
    const double baseline = ChildPeakMegabytes(std::string());
    const double atCap = ChildPeakMegabytes(MasterFile(kAtTheCap)) - baseline;
    const double million = ChildPeakMegabytes(MasterFile(kMillion)) - baseline;
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double capTime = reporter.Milliseconds("BM_Initialisation/10000/iterations:5");
    const double millionTime = reporter.Milliseconds("BM_Initialisation/1000000/iterations:5");
    std::printf("\none initialisation (load and save)   time ms   peak memory MB\n");
    std::printf("  10,000 rows (the row cap)         %8.1f   %8.1f\n", capTime, atCap);
    std::printf("  1,000,000 rows                    %8.1f   %8.1f\n", millionTime, million);
    if (capTime > 0)
        std::printf("  ratio 1,000,000 / 10,000 rows     %8.2f   (goal: at most 300 ms and 50 MB for 1,000,000)\n",
                    millionTime / capTime);
    for (const std::int64_t rows : {kAtTheCap, kMillion}) fs::remove(MasterFile(rows));
    benchmark::Shutdown();
    return 0;
}
