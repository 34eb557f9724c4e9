// The schedule on one clock: what a state file's values, a server's answer
// and the clock make of the four schedule values. No thread, no server: a
// table of cases, each loading a file into a store whose clock the test
// sets, then applying an answer when the case has one.
#include <gtest/gtest.h>

#include <string>

#include "StateTestSupport.h"
#include "state/Schedule.h"
#include "state/StateStore.h"

namespace qor::test {
namespace {

constexpr std::uint64_t kNow = 133000000000000000ull;
constexpr std::int64_t kSecond = 10000000;

class TableClock final : public ScheduleClock {
public:
    explicit TableClock(bool fails) : fails_(fails) {}
    ResultCode LocalNow(std::uint64_t& now) noexcept override {
        if (fails_) return rc::kTimeNotConvertible;
        now = kNow;
        return 0;
    }

private:
    bool fails_;
};

struct ScheduleCase {
    const char* name;
    std::string usage;  // the attributes of USAGE in the file
    bool hasAnswer;
    ScheduleAnswer answer;
    bool clockFails;
    ResultCode result;  // of applying the answer
    std::uint64_t nextConnection;
    std::int64_t delay;
    std::uint64_t nextUiConnection;
    std::int64_t uiDelay;
};

std::string Usage(std::uint64_t next, std::int64_t delay, std::uint64_t nextUi, std::int64_t uiDelay) {
    return "NEXT_CONNECTION=\"" + std::to_string(next) + "\" DELAY=\"" + std::to_string(delay) +
           "\" NEXT_UI_CONNECTION=\"" + std::to_string(nextUi) + "\" UI_DELAY=\"" + std::to_string(uiDelay) + "\"";
}

const std::uint64_t kLater = kNow + 5;
const std::int64_t kTwoHours = 2 * kOneHour;

const ScheduleCase kCases[] = {
    {"file values as they are",
     Usage(kLater, kTwoHours, kLater + 1, kOneHour),
     false,
     {},
     false,
     0,
     kLater,
     kTwoHours,
     kLater + 1,
     kOneHour},
    {"missing moments are due at the clock's now",
     "DELAY=\"" + std::to_string(kTwoHours) + "\" UI_DELAY=\"" + std::to_string(kOneHour) + "\"",
     false,
     {},
     false,
     0,
     kNow,
     kTwoHours,
     kNow,
     kOneHour},
    {"missing UI moment stays never while UI actions are off",
     "NEXT_CONNECTION=\"" + std::to_string(kLater) + "\" UI_DELAY=\"" + std::to_string(kTenDays + 1) + "\"",
     false,
     {},
     false,
     0,
     kLater,
     kOneHour,
     kNever,
     -1},
    {"file delays are bounded",
     Usage(kLater, 10, kLater, kTenDays + 1),
     false,
     {},
     false,
     0,
     kLater,
     kOneHour,
     kLater,
     -1},
    {"answer sets the delay and the next due time from now",
     Usage(kLater, kOneHour, kLater, kOneHour),
     true,
     {7200, false, 0},
     false,
     0,
     kNow + 7200 * kSecond,
     7200 * kSecond,
     kLater,
     kOneHour},
    {"answer below an hour gives an hour",
     Usage(kLater, kTwoHours, kLater, kOneHour),
     true,
     {60, false, 0},
     false,
     0,
     kNow + kOneHour,
     kOneHour,
     kLater,
     kOneHour},
    {"answer with a UI delay",
     Usage(kLater, kOneHour, kNever, -1),
     true,
     {7200, true, 5400},
     false,
     0,
     kNow + 7200 * kSecond,
     7200 * kSecond,
     kNow + 5400 * kSecond,
     5400 * kSecond},
    {"UI delay of ten days stays on",
     Usage(kLater, kOneHour, kLater, kOneHour),
     true,
     {3600, true, 864000},
     false,
     0,
     kNow + kOneHour,
     kOneHour,
     kNow + kTenDays,
     kTenDays},
    {"UI delay above ten days switches UI actions off",
     Usage(kLater, kOneHour, kLater, kOneHour),
     true,
     {3600, true, 864001},
     false,
     0,
     kNow + kOneHour,
     kOneHour,
     kNow - 1,
     -1},
    {"a clock that fails leaves the due times, after the delay",
     Usage(kLater, kOneHour, kLater, kOneHour),
     true,
     {7200, true, 3600},
     true,
     rc::kTimeNotConvertible,
     kLater,
     7200 * kSecond,
     kLater,
     kOneHour},
};

class ScheduleCases : public StateFileTest, public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(ScheduleCases, FileAnswerAndClockGiveTheSchedule) {
    const ScheduleCase& c = GetParam();
    WriteBytes(file_, StateText({"<USAGE " + c.usage + " />"}));
    TableClock loadClock(false);
    TableClock answerClock(c.clockFails);
    StateStore store;
    store.SetClock(loadClock);
    ASSERT_EQ(0, store.LoadStateFile(path_.Text()));
    if (c.hasAnswer) {
        EXPECT_EQ(c.result, ApplyScheduleAnswer(store, c.answer, answerClock));
    }
    EXPECT_EQ(c.nextConnection, store.NextConnection());
    EXPECT_EQ(c.delay, store.Delay());
    EXPECT_EQ(c.nextUiConnection, store.NextUiConnection());
    EXPECT_EQ(c.uiDelay, store.UiDelay());
}

INSTANTIATE_TEST_SUITE_P(Schedule, ScheduleCases, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

}  // namespace
}  // namespace qor::test
