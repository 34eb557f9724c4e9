// The worker's schedule and its sends. Cycles are driven directly with a
// chosen now; the worker thread itself is started where stopping it is what
// the test shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "engine/ReportFixture.h"
#include "engine/Worker.h"
#include "protocol/Reports.h"

namespace qor::test {
namespace {

constexpr std::uint64_t kUnitsPerMs = 10000;
constexpr std::uint64_t kMinute = 60 * 1000 * kUnitsPerMs;

TEST(WorkerSchedule, DueMeansStrictlyEarlierThanNow) {
    const std::uint64_t now = 1000;
    EXPECT_FALSE(IsDue(now, now));
    EXPECT_TRUE(IsDue(now - 1, now));
    EXPECT_FALSE(IsDue(now + 1, now));
    EXPECT_FALSE(IsDue(kNever, now));
}

TEST(WorkerSchedule, WaitUntilTheNearerDueTimeAtMostOneDay) {
    const std::uint64_t now = 130000000000000000ull;
    const std::uint64_t day = 24 * 60 * kMinute;
    struct Case {
        const char* name;
        std::uint64_t next, nextUi;
        std::uint32_t wait;
    } cases[] = {
        {"nothing due", kNever, kNever, kLongestWorkerWait},
        {"regular in two hours", now + 120 * kMinute, kNever, 7200000u},
        {"one day and UI in ten minutes", now + day, now + 10 * kMinute, 600000u},
        {"UI nearer, regular never", kNever, now + kMinute, 60000u},
        {"regular nearer than UI", now + kMinute, now + 10 * kMinute, 60000u},
        {"both past", now - 1, now - 5, kLongestWorkerWait},
        {"equal to now", now, now, kLongestWorkerWait},
        {"beyond one day", now + 3 * day, kNever, kLongestWorkerWait},
        // Would wrap round to a short wait in 32 bits.
        {"beyond 49 days", now + (0x100000000ull + 5) * kUnitsPerMs, kNever, kLongestWorkerWait},
        {"UI beyond 24.8 days", kNever, now + (0x80000000ull + 5) * kUnitsPerMs, kLongestWorkerWait},
        {"below a millisecond", now + 5000, kNever, 0u},
    };
    for (const Case& c : cases) EXPECT_EQ(c.wait, WorkerWaitMilliseconds(now, c.next, c.nextUi)) << c.name;
}

TEST_F(Worker, RowsGoOutOneGetEachInKeyOrder) {
    Record(3, u"C");
    Record(1, u"A V");
    Record(1, u"A V");
    Record(2, u"B");
    for (int i = 0; i < 3; ++i) server_.Script(200, kOneDayAnswer);
    const std::uint64_t now = LocalNow();
    SaveSchedule(now - 1, kNever);
    std::uint32_t wait = 0;
    ASSERT_EQ(CycleEnd::Continue, RunWorkerCycle(engine_, now, wait));
    const auto requests = server_.Requests();
    ASSERT_EQ(3u, requests.size());
    const char* lic[] = {"1", "2", "3"};
    const char* components[] = {"A%20V", "B", "C"};
    const char* usage[] = {"2", "1", "1"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ("GET", requests[i].Method());
        auto pairs = QueryPairs(requests[i]);
        EXPECT_EQ(lic[i], pairs["lic"]);
        EXPECT_EQ(components[i], pairs["components"]);
        EXPECT_EQ(usage[i], pairs["usage"]);
        EXPECT_EQ("0", pairs["action"]);
        EXPECT_EQ("", pairs["desc"]);
        EXPECT_EQ(0u, pairs.count("exp"));
    }
    EXPECT_EQ(0u, RowsInFile());
    EXPECT_EQ(now + 86400 * 10000000ull, engine_.Store().NextConnection());
    EXPECT_EQ(86400000u, wait);
}

// Another process records between the rows of a batch: a row that was sent
// already and a row after the batch's last one. Each queued row goes out
// once; what was recorded meanwhile stays queued for the next due time
// instead of keeping the batch going for as long as the hosts record.
TEST_F(Worker, RowsRecordedWhileTheBatchRunsWaitForTheNextDueTime) {
    Record(1, u"A");
    Record(2, u"B");
    server_.SetDefaultAnswer(200, kOneDayAnswer);
    SaveSchedule(LocalNow() - 1, kNever);
    StateStore other;
    LoadFileInto(other);
    // Row A as the host recorded it, and a row C of the same host.
    RegularMessageRow again;
    ASSERT_EQ(0, again.Assign(engine_.Store().RegularMessages().begin()->first));
    RegularMessageRow later;
    ASSERT_EQ(0, later.Assign(again));
    later.licenseType = 3;
    later.components = Wide(u"C");
    RegularBatch batch;
    int sent = 0;
    while (SendNextRegularRow(engine_, batch) == RowSend::Sent) {
        ASSERT_LT(++sent, 10) << "the batch does not end";
        ASSERT_EQ(0, other.RecordRegularMessage(again));
        ASSERT_EQ(0, other.RecordRegularMessage(later));
    }
    const auto requests = server_.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("A", QueryPairs(requests[0])["components"]);
    EXPECT_EQ("B", QueryPairs(requests[1])["components"]);
    StateStore left;
    LoadFileInto(left);
    std::map<std::u16string, std::int32_t> counts;
    for (const auto& [row, count] : left.RegularMessages()) counts[Str(row.components)] = count;
    const std::map<std::u16string, std::int32_t> expected = {{u"A", 2}, {u"C", 2}};
    EXPECT_EQ(expected, counts);
}

// Each row is removed from the file before the next one is sent: when the
// third request arrives (its answer never comes, so the worker cannot move
// on), the file holds only the third row.
TEST_F(Worker, FileIsWrittenAfterEachRow) {
    Record(1, u"A");
    Record(2, u"B");
    Record(3, u"C");
    server_.Script(200, kOneDayAnswer);
    server_.Script(200, kOneDayAnswer);
    server_.ScriptStall();
    SaveSchedule(LocalNow() - 1, kNever);
    ASSERT_EQ(0, StartWorker(engine_));
    ASSERT_TRUE(server_.WaitForRequests(3, 10000));
    EXPECT_EQ(1u, RowsInFile());
    // Closing the stalled connection lets the exchange end on every client.
    server_.Stop();
    StopWorker(engine_);
    EXPECT_TRUE(engine_.Worker().Finished());
}

TEST_F(Worker, ExpiryPairTravelsOnlyWithTheRowThatHasIt) {
    Record(1, u"AV");
    ASSERT_EQ(0, EnqueueRegularReport(engine_, 1, Wide(u"AV"), true, 0));
    server_.Script(200, kOneDayAnswer);
    server_.Script(200, kOneDayAnswer);
    const std::uint64_t now = LocalNow();
    SaveSchedule(now - 1, kNever);
    ASSERT_EQ(CycleEnd::Continue, Cycle(now));
    const auto requests = server_.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(0u, QueryPairs(requests[0]).count("exp"));
    EXPECT_EQ("0", QueryPairs(requests[1])["exp"]);
}

TEST_F(Worker, NextConnectionEqualToNowIsNotDue) {
    Record(1, u"AV");
    server_.Script(200, kOneDayAnswer);
    const std::uint64_t now = LocalNow();
    SaveSchedule(now, kNever);
    ASSERT_EQ(CycleEnd::Continue, Cycle(now));
    EXPECT_EQ(0u, server_.Requests().size());
    EXPECT_EQ(now, engine_.Store().NextConnection());
    ASSERT_EQ(CycleEnd::Continue, Cycle(now + 1));
    EXPECT_EQ(1u, server_.Requests().size());
}

TEST_F(Worker, DueTimeWithoutRowsSendsNothingAndMovesOn) {
    const std::uint64_t now = LocalNow();
    SaveSchedule(now - 1, now - 1);
    ASSERT_EQ(CycleEnd::Continue, Cycle(now));
    EXPECT_EQ(0u, server_.Requests().size());
    EXPECT_EQ(now + static_cast<std::uint64_t>(engine_.Store().Delay()), engine_.Store().NextConnection());
    EXPECT_EQ(now + static_cast<std::uint64_t>(kOneHour), engine_.Store().NextUiConnection());
}

// A due time that sent nothing moved the schedule on in this process only.
// Another process then writes the file with the schedule it read before, and
// the reload that follows must not bring the past due time back: the row it
// recorded waits one DELAY like any other.
TEST_F(Worker, ReloadAfterAForeignWriteKeepsTheMovedDueTime) {
    const std::uint64_t now = LocalNow();
    SaveSchedule(now - 1, kNever);
    StateStore other;
    LoadFileInto(other);
    ASSERT_EQ(CycleEnd::Continue, Cycle(now));
    EXPECT_EQ(0u, server_.Requests().size());
    const std::uint64_t moved = engine_.Store().NextConnection();
    ASSERT_EQ(now + static_cast<std::uint64_t>(engine_.Store().Delay()), moved);

    ASSERT_EQ(0, other.RecordRegularMessage(1, u"AV", u"10", u"7.1", 0, 0));
    server_.Script(200, kOneDayAnswer);
    ASSERT_EQ(CycleEnd::Continue, Cycle(now + kMinute));
    EXPECT_EQ(1u, engine_.Store().RegularMessages().size()) << "the foreign row was not reloaded";
    EXPECT_EQ(0u, server_.Requests().size());
    EXPECT_EQ(moved, engine_.Store().NextConnection());
    ASSERT_EQ(CycleEnd::Continue, Cycle(moved + 1));
    EXPECT_EQ(1u, server_.Requests().size());
}

TEST_F(Worker, AnsweredButUnusableCountsAsDelivered) {
    Record(1, u"A");
    Record(2, u"B");
    server_.Script(404, "not here");
    server_.Script(200, "no schedule");
    const std::uint64_t now = LocalNow();
    SaveSchedule(now - 1, kNever);
    ASSERT_EQ(CycleEnd::Continue, Cycle(now));
    EXPECT_EQ(2u, server_.Requests().size());
    EXPECT_TRUE(engine_.Store().RegularMessages().empty());
    EXPECT_EQ(0u, RowsInFile());
}

// The server cannot be reached: the rows and the UI actions stay queued,
// both due times move on, and the worker goes on to its next cycle.
TEST_F(Worker, UnreachableServerKeepsEverythingAndTheWorkerGoesOn) {
    Record(1, u"A");
    Record(2, u"B");
    ASSERT_EQ(0, EnqueueUiAction(engine_, 7));
    MakeServerUnreachable();
    const std::uint64_t now = LocalNow();
    SaveSchedule(now - 1, now - 1);
    EXPECT_EQ(CycleEnd::Continue, Cycle(now));
    EXPECT_EQ(2u, engine_.Store().RegularMessages().size());
    EXPECT_EQ(1u, engine_.Store().UiActions().size());
    EXPECT_EQ(2u, RowsInFile());
    EXPECT_EQ(now + static_cast<std::uint64_t>(engine_.Store().Delay()), engine_.Store().NextConnection());
    EXPECT_EQ(now + static_cast<std::uint64_t>(kOneHour), engine_.Store().NextUiConnection());
}

TEST_F(Worker, UiBatchIsOnePostWhoseBodyHoldsTheQueuedActions) {
    ASSERT_EQ(0, EnqueueUiAction(engine_, 0x12345));
    ASSERT_EQ(0, EnqueueUiAction(engine_, 7));
    ASSERT_EQ(0, EnqueueUiAction(engine_, -1));
    const UiActionMap queued = engine_.Store().UiActions();
    ASSERT_EQ(3u, queued.size());
    server_.Script(200, "NextCall=86400&NextUICall=7200");
    const std::uint64_t now = LocalNow();
    SaveSchedule(kNever, now - 1);
    ASSERT_EQ(CycleEnd::Continue, Cycle(now));
    const auto requests = server_.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("POST", requests[0].Method());
    auto pairs = QueryPairs(requests[0]);
    EXPECT_EQ("", pairs["lic"]);
    EXPECT_EQ("", pairs["components"]);
    EXPECT_EQ("0", pairs["usage"]);
    // count (16 bits), then ACTION_ID (16 bits) and EPOCH in ms (64 bits), little-endian
    const std::string& body = requests[0].body;
    ASSERT_EQ(2u + 10u * queued.size(), body.size());
    auto bytes = [&](std::size_t at, int n) {
        std::uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(body[at + i]);
        return v;
    };
    EXPECT_EQ(3u, bytes(0, 2));
    std::size_t at = 2;
    for (const auto& [epoch, id] : queued) {
        EXPECT_EQ(static_cast<std::uint16_t>(id), bytes(at, 2));
        EXPECT_EQ(static_cast<std::uint64_t>(epoch) / 10000u, bytes(at + 2, 8));
        at += 10;
    }
    EXPECT_TRUE(engine_.Store().UiActions().empty());
    StateStore reread;
    LoadFileInto(reread);
    EXPECT_TRUE(reread.UiActions().empty());
    EXPECT_EQ(now + 7200 * 10000000ull, engine_.Store().NextUiConnection());
}

// The worker has sent its one row and sleeps for a day; the stop wakes it.
TEST_F(Worker, StopWhileWaitingEndsAtOnce) {
    Record(1, u"A");
    server_.Script(200, kOneDayAnswer);
    SaveSchedule(LocalNow() - 1, kNever);
    ASSERT_EQ(0, StartWorker(engine_));
    EXPECT_EQ(EngineState::WorkerRunning, engine_.State());
    ASSERT_TRUE(server_.WaitForRequests(1, 10000));
    EXPECT_LT(TimedStop(), 500);
    EXPECT_TRUE(engine_.Worker().Finished());
    ResultCode status = -1;
    ASSERT_EQ(0, engine_.Worker().ExitStatus(&status));
    EXPECT_EQ(0, status);
    EXPECT_EQ(EngineState::NotReady, engine_.State());
}

}  // namespace
}  // namespace qor::test
