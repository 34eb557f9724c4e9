// The idle worker through simulated days: its clock moves on by each wait
// at once, so thirty days pass in a moment and every wake-up is counted.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/InitializeEngine.h"
#include "engine/ReportEngine.h"
#include "engine/Worker.h"
#include "runtime/sync/Clock.h"
#include "runtime/sync/EventHolder.h"
#include "state/StateStore.h"

namespace qor {
namespace {

constexpr std::uint64_t kUnitsPerMillisecond = 10000;
constexpr std::uint64_t kDay = 864000000000ull;
constexpr unsigned kDays = 30;

class SimulatedDays final : public WorkerClock {
public:
    explicit SimulatedDays(std::uint64_t start) : start_(start), now_(start) {}
    std::uint64_t Now() noexcept override { return now_; }
    // Every wait runs to its end, except the one that crosses the last day.
    bool SleepUntilWoken(EventHolder&, std::uint32_t milliseconds) noexcept override {
        ++wakeUps_;
        if (milliseconds < shortest_) shortest_ = milliseconds;
        now_ += milliseconds * kUnitsPerMillisecond;
        return now_ >= start_ + kDays * kDay;
    }
    unsigned WakeUps() const { return wakeUps_; }
    std::uint32_t ShortestWait() const { return shortest_; }

private:
    std::uint64_t start_;
    std::uint64_t now_;
    unsigned wakeUps_ = 0;
    std::uint32_t shortest_ = ~0u;
};

WideString Wide(const std::string& ascii) {
    WideString out;
    for (const char c : ascii) (void)out.AppendUnit(static_cast<WideChar>(c));
    return out;
}

struct IdleCase {
    const char* name;
    bool scheduled;  // the server's one-day schedule, else no due time at all
};

class IdleWorker : public ::testing::TestWithParam<IdleCase> {};

// Nothing is queued: with no due time the worker wakes once a day; with the
// server's one-day schedule it wakes no more often than that either.
TEST_P(IdleWorker, WakesAtMostOnceADay) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() /
                            ("qor-idle-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder);
    const WideString path = Wide((folder / "state.xml").string());
    std::uint64_t start = 0;
    ASSERT_EQ(0, GetLocalTimeNow(&start));
    {
        StateStore prepared;
        ASSERT_EQ(rc::kObjectNotFound, prepared.LoadStateFile(path.Text()));
        if (GetParam().scheduled) {
            prepared.SetDelay(static_cast<std::int64_t>(kDay));
            prepared.SetUiDelay(static_cast<std::int64_t>(kDay));
            prepared.SetNextConnection(start + kDay);
            prepared.SetNextUiConnection(start + kDay);
        } else {
            prepared.SetNextConnection(kNever);
        }
        ASSERT_EQ(0, prepared.SaveStateFile());
    }

    SimulatedDays clock(start);
    {
        ReportEngine engine;
        EngineConfiguration configuration;
        configuration.statePath = Wide((folder / "state.xml").string());
        configuration.appId = Wide("120");
        ASSERT_EQ(0, engine.Configure(configuration));
        ASSERT_EQ(0, InitializeEngine(engine, configuration.appId, false));
        engine.SetWorkerClockForTests(clock);
        ASSERT_EQ(0, StartWorker(engine));
        ASSERT_EQ(0, engine.Worker().Wait(10000));
        StopWorker(engine);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    EXPECT_LE(clock.WakeUps(), kDays);
    EXPECT_GE(clock.WakeUps(), kDays / 2);
    EXPECT_GE(clock.ShortestWait(), GetParam().scheduled ? 1u : kLongestWorkerWait);
}

const IdleCase kIdleCases[] = {{"NothingDue", false}, {"ServerScheduleOfOneDay", true}};

INSTANTIATE_TEST_SUITE_P(Days, IdleWorker, ::testing::ValuesIn(kIdleCases),
                         [](const ::testing::TestParamInfo<IdleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qor
