// The record's rules: setters, the UI switch, the batch layout, the first
// row, and how a process notices another one's writes.
#include <gtest/gtest.h>

#include <map>

#include "FileTime.h"
#include "StateTestSupport.h"
#include "WholeSecondTimes.h"
#include "runtime/streams/MemoryStream.h"
#include "state/StateFileIo.h"
#include "state/StateStore.h"

namespace qor::test {
namespace {

TEST(StateStoreRules, DelaySetters) {
    struct Case {
        std::int64_t given, delay, uiDelay;
    };
    const Case cases[] = {
        {0, kOneHour, kOneHour},        {-1, kOneHour, kOneHour},       {kOneHour - 1, kOneHour, kOneHour},
        {kOneHour, kOneHour, kOneHour}, {kTenDays, kTenDays, kTenDays}, {INT64_MIN, kOneHour, kOneHour},
    };
    for (const auto& c : cases) {
        StateStore store;
        store.SetDelay(c.given);
        store.SetUiDelay(c.given);
        EXPECT_EQ(store.Delay(), c.delay) << c.given;
        EXPECT_EQ(store.UiDelay(), c.uiDelay) << c.given;
    }
    StateStore large;
    large.SetDelay(INT64_MAX);
    EXPECT_EQ(large.Delay(), INT64_MAX);
}

using StateStoreFileTest = StateFileTest;

// The regular rows that a fresh store reads from the file at `path`: each
// licence type with its count; empty when the file cannot be loaded.
std::map<std::int32_t, std::int32_t> RegularCountsInFile(const WideString& path) {
    StateStore check;
    EXPECT_EQ(check.LoadStateFile(path.Text()), 0);
    std::map<std::int32_t, std::int32_t> rows;
    for (const auto& row : check.RegularMessages()) rows[row.first.licenseType] = row.second;
    return rows;
}

TEST_F(StateStoreFileTest, UiDelayAboveTenDaysClearsActionsAndSaves) {
    StateStore store;
    StartNewState(store);
    store.SetUiDelay(kOneHour);
    ASSERT_EQ(store.RecordUiAction(10, 1), 0);
    store.SetUiDelay(kTenDays + 1);
    EXPECT_EQ(store.UiDelay(), -1);
    EXPECT_TRUE(store.UiActions().empty());
    const std::string text = ReadBytes(file_);
    EXPECT_NE(text.find("UI_DELAY=\"-1\""), std::string::npos);
    EXPECT_EQ(text.find("UI_ACTION"), std::string::npos);
}

TEST_F(StateStoreFileTest, UiActionWhileSwitchedOffChangesNothing) {
    StateStore store;
    EXPECT_EQ(store.RecordUiAction(1, 2), rc::kUiReportingOff);
    EXPECT_EQ(store.AddUiAction(1, 2), rc::kUiReportingOff);
    EXPECT_TRUE(store.UiActions().empty());
    EXPECT_FALSE(fs::exists(file_));
}

TEST(StateStoreRules, FirstRowPeekAndRemove) {
    StateStore store;
    RegularMessageRow row;
    std::int32_t count = 0;
    EXPECT_EQ(store.PeekFirstRegularMessage(row, count), rc::kObjectNotFound);
    EXPECT_EQ(store.RemoveFirstRegularMessage(), rc::kObjectNotFound);
    RegularMessageRow b, a;
    ASSERT_EQ(b.Assign(2, u"b", u"10", u"1", 0, 0), 0);
    ASSERT_EQ(a.Assign(2, u"a", u"10", u"1", 1, 1), 0);
    ASSERT_EQ(store.MergeRegularMessage(b, 4), 0);
    ASSERT_EQ(store.MergeRegularMessage(a, 2), 0);
    ASSERT_EQ(store.MergeRegularMessage(a, 3), 0);
    ASSERT_EQ(store.PeekFirstRegularMessage(row, count), 0);
    EXPECT_TRUE(row == a);
    EXPECT_EQ(count, 5);
    ASSERT_EQ(store.RemoveFirstRegularMessage(), 0);
    ASSERT_EQ(store.PeekFirstRegularMessage(row, count), 0);
    EXPECT_TRUE(row == b);
    EXPECT_EQ(count, 4);
}

TEST(StateStoreRules, UiActionBatchLayout) {
    StateStore store;
    store.SetUiDelay(kOneHour);
    ASSERT_EQ(store.AddUiAction(123456789, 0x1234), 0);
    ASSERT_EQ(store.AddUiAction(-15000, -1), 0);  // milliseconds truncate toward zero
    MemoryStream stream;
    ASSERT_EQ(store.SerializeUiActions(stream), 0);
    const unsigned char expected[] = {
        0x02, 0x00,                                                  // count
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // -1, -1 ms
        0x34, 0x12, 0x39, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x1234, 12345 ms
    };
    ASSERT_EQ(stream.Length(), sizeof expected);
    EXPECT_EQ(std::memcmp(stream.Data(), expected, sizeof expected), 0);
    EXPECT_EQ(store.UiActions().size(), 2u);  // the record is not changed
}

// Two stores on one file stand for two processes.
TEST_F(StateStoreFileTest, AnotherWriterIsNoticedAndReloaded) {
    StateStore first, second;
    ASSERT_EQ(first.LoadStateFile(path_.Text()), rc::kObjectNotFound);
    ASSERT_EQ(first.SaveStateFile(), 0);
    ASSERT_EQ(second.LoadStateFile(path_.Text()), 0);
    ASSERT_EQ(second.SaveStateFile(), 0);
    // Quick alternating writes, well within any file system's time granularity.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(first.RecordRegularMessage(1, u"c", u"10", u"1", 0, 0), 0);
        ASSERT_EQ(second.RecordRegularMessage(1, u"c", u"10", u"1", 0, 0), 0);
    }
    StateStore check;
    ASSERT_EQ(check.LoadStateFile(path_.Text()), 0);
    ASSERT_EQ(check.RegularMessages().size(), 1u);
    EXPECT_EQ(check.RegularMessages().begin()->second, 40);
}

TEST_F(StateStoreFileTest, SameTimeDifferentContentCountsAsChanged) {
    StateStore store;
    StartNewState(store);
    ASSERT_EQ(store.RecordRegularMessage(1, u"abc", u"10", u"1", 0, 0), 0);
    bool changed = true;
    ASSERT_EQ(store.HasStateFileChanged(changed), 0);
    EXPECT_FALSE(changed);

    // A writer that follows no rule of ours: same size, other bytes, and the
    // last-write time put back to what it was.
    const std::string mine = ReadBytes(file_);
    const std::uint64_t time = store.RecordedWriteTime();
    auto rewrite = [&](const std::string& content) {
        WriteBytes(file_, content);
        ASSERT_TRUE(SetLastWriteTime(file_, time));
        std::uint64_t now = 0;
        ASSERT_EQ(ReadStateFileWriteTime(path_, now), 0);
        ASSERT_EQ(now, time) << "the test could not put the time back";
    };
    std::string theirs = mine;
    theirs.replace(theirs.find("abc"), 3, "xyz");
    struct Case {
        const char* name;
        std::string content;
        bool changed;
    };
    const Case cases[] = {
        {"same bytes", mine, false},
        {"same size, other bytes", theirs, true},
        {"longer", mine + " ", true},
        {"shorter", mine.substr(0, mine.size() - 1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rewrite(c.content);
        ASSERT_EQ(store.HasStateFileChanged(changed), 0);
        EXPECT_EQ(changed, c.changed);
    }

    // The recording reloads the other writer's row before adding its own.
    rewrite(theirs);
    ASSERT_EQ(store.RecordRegularMessage(1, u"abc", u"10", u"1", 0, 0), 0);
    StateStore check;
    ASSERT_EQ(check.LoadStateFile(path_.Text()), 0);
    ASSERT_EQ(check.RegularMessages().size(), 2u);
    for (const auto& row : check.RegularMessages()) EXPECT_EQ(row.second, 1);
}

// A save leaves the file a last-write time of its own, which the file
// system's own stamping of any later write replaces, also within the same
// tick: the check then needs no look at the content, and a plain write right
// after a save (same size, other bytes, or the same bytes again) still
// counts as a change, and the recording that follows keeps the other
// writer's row.
TEST_F(StateStoreFileTest, AWriteRightAfterASaveReplacesTheSavesOwnTime) {
    StateStore store;
    StartNewState(store);
    ASSERT_EQ(store.RecordRegularMessage(1, u"abc", u"10", u"1", 0, 0), 0);
    std::uint64_t time = 0;
    ASSERT_EQ(ReadStateFileWriteTime(path_, time), 0);
    ASSERT_EQ(time, store.RecordedWriteTime());
    for (const bool otherBytes : {false, true}) {
        SCOPED_TRACE(otherBytes ? "same size, other bytes" : "same bytes");
        ASSERT_EQ(store.RecordRegularMessage(1, u"abc", u"10", u"1", 0, 0), 0);
        bool changed = true;
        ASSERT_EQ(store.HasStateFileChanged(changed), 0);
        EXPECT_FALSE(changed);
        std::string content = ReadBytes(file_);
        if (otherBytes) content.replace(content.find("abc"), 3, "xyz");
        WriteBytes(file_, content);
        ASSERT_EQ(ReadStateFileWriteTime(path_, time), 0);
        EXPECT_NE(time, store.RecordedWriteTime());
        ASSERT_EQ(store.HasStateFileChanged(changed), 0);
        EXPECT_TRUE(changed);
    }
    ASSERT_EQ(store.RecordRegularMessage(1, u"abc", u"10", u"1", 0, 0), 0);
    StateStore check;
    ASSERT_EQ(check.LoadStateFile(path_.Text()), 0);
    EXPECT_EQ(check.RegularMessages().size(), 2u);
}

// On a file system whose change times have whole seconds, a write in the
// same second as this process's save leaves the file's stamp as it was: the
// content is compared then, and the other writer's row is not lost.
TEST_F(StateStoreFileTest, CoarseChangeTimesKeepTheContentComparison) {
    WholeSecondTimes wholeSeconds;
    StateStore store;
    store.SetFileTimes(&wholeSeconds);
    StartNewState(store);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(store.RecordRegularMessage(1, u"abc", u"10", u"1", 0, 0), 0);
    bool changed = true;
    ASSERT_EQ(store.HasStateFileChanged(changed), 0);
    EXPECT_FALSE(changed);

    std::string theirs = ReadBytes(file_);
    theirs.replace(theirs.find("abc"), 3, "xyz");
    WriteBytes(file_, theirs);
    ASSERT_TRUE(SetLastWriteTime(file_, store.RecordedWriteTime()));
    ASSERT_EQ(store.HasStateFileChanged(changed), 0);
    EXPECT_TRUE(changed);
    ASSERT_EQ(store.RecordRegularMessage(1, u"abc", u"10", u"1", 0, 0), 0);
    StateStore check;
    ASSERT_EQ(check.LoadStateFile(path_.Text()), 0);
    EXPECT_EQ(check.RegularMessages().size(), 2u);
}

// A file clock that never advances, with whole-second ticks: every write
// falls within the same tick as the one before it.
class StoppedClock final : public StateFileTimes {
public:
    static constexpr std::uint64_t kSecond = 10000000;

    ResultCode Read(const WideString&, std::uint64_t& time) noexcept override {
        time = time_;
        return 0;
    }
    ResultCode Set(const WideString&, std::uint64_t time) noexcept override {
        time_ = time - time % kSecond;
        return 0;
    }

private:
    std::uint64_t time_ = 130000000000000000ULL;  // a whole second
};

// A writer of an older product: it notices another process's write only by
// the file's last-write time, and otherwise writes its own record over it.
class TimeOnlyWriter {
public:
    TimeOnlyWriter(StateFileTimes& clock, const WideString& path) : clock_(clock), path_(path) {
        store_.SetFileTimes(&clock);
    }
    void Load() {
        store_.ClearRegularMessages();
        (void)store_.LoadStateFile(path_.Text());
        ASSERT_EQ(clock_.Read(path_, recorded_), 0);
    }
    void Record(std::int32_t licenseType) {
        std::uint64_t now = 0;
        ASSERT_EQ(clock_.Read(path_, now), 0);
        if (now != recorded_) Load();
        RegularMessageRow row;
        row.licenseType = licenseType;
        ASSERT_EQ(store_.MergeRegularMessage(row, 1), 0);
        ASSERT_EQ(store_.SaveStateFile(), 0);
        ASSERT_EQ(clock_.Read(path_, recorded_), 0);
    }

private:
    StateFileTimes& clock_;
    WideString path_;
    StateStore store_;
    std::uint64_t recorded_ = 0;
};

TEST_F(StateStoreFileTest, SaveInTheSameTickMovesTheTimeOnForTimeOnlyWriters) {
    StoppedClock clock;
    StateStore store;
    store.SetFileTimes(&clock);
    StartNewState(store);
    ASSERT_EQ(store.RecordRegularMessage(1, u"", u"", u"", 0, 0), 0);

    TimeOnlyWriter older(clock, path_);
    older.Load();
    std::uint64_t before = 0;
    ASSERT_EQ(clock.Read(path_, before), 0);
    ASSERT_EQ(store.RecordRegularMessage(2, u"", u"", u"", 0, 0), 0);
    std::uint64_t after = 0;
    ASSERT_EQ(clock.Read(path_, after), 0);
    EXPECT_EQ(after, before + StoppedClock::kSecond) << "one tick on";
    EXPECT_EQ(store.RecordedWriteTime(), after);

    // The older writer reloads before its own save, so no row is lost.
    older.Record(3);
    ASSERT_EQ(store.RecordRegularMessage(1, u"", u"", u"", 0, 0), 0);
    EXPECT_EQ(RegularCountsInFile(path_), (std::map<std::int32_t, std::int32_t>{{1, 2}, {2, 1}, {3, 1}}));
}

// A file clock with whole-second ticks that stands at one second, as a real
// one does between ticks: a write of new bytes sets the file's time to that
// second; a time set by the store holds until the next write.
class OneTickClock final : public StateFileTimes {
public:
    static constexpr std::uint64_t kSecond = 10000000;
    static constexpr std::uint64_t kNow = 130000000000000000ULL;

    explicit OneTickClock(fs::path file) : file_(std::move(file)) {}
    ResultCode Read(const WideString&, std::uint64_t& time) noexcept override {
        const std::string bytes = ReadBytes(file_);
        if (bytes != bytesAtTime_) {
            time_ = kNow;
            bytesAtTime_ = bytes;
        }
        time = time_;
        return 0;
    }
    ResultCode Set(const WideString&, std::uint64_t time) noexcept override {
        time_ = time - time % kSecond;
        bytesAtTime_ = ReadBytes(file_);
        return 0;
    }

private:
    fs::path file_;
    std::string bytesAtTime_;
    std::uint64_t time_ = kNow;
};

// Saves in one tick: a moved time falls back to the tick at the next write,
// which is the time the older writer holds, unless that save moves it on too.
TEST_F(StateStoreFileTest, SavesInOneTickNeverGiveATimeOnlyWriterItsOwnTimeBack) {
    OneTickClock clock(file_);
    StateStore store;
    store.SetFileTimes(&clock);
    StartNewState(store);
    ASSERT_EQ(store.RecordRegularMessage(1, u"", u"", u"", 0, 0), 0);

    TimeOnlyWriter older(clock, path_);
    older.Load();
    std::uint64_t times[3] = {};
    for (std::uint64_t& time : times) {
        ASSERT_EQ(store.RecordRegularMessage(2, u"", u"", u"", 0, 0), 0);
        ASSERT_EQ(clock.Read(path_, time), 0);
    }
    EXPECT_LT(times[0], times[1]);
    EXPECT_LT(times[1], times[2]);

    older.Record(3);
    EXPECT_EQ(RegularCountsInFile(path_), (std::map<std::int32_t, std::int32_t>{{1, 1}, {2, 3}, {3, 1}}));
}

TEST_F(StateStoreFileTest, DeletedFileMakesRecordingFailWithoutRecreatingIt) {
    StateStore store;
    ASSERT_EQ(store.LoadStateFile(path_.Text()), rc::kObjectNotFound);
    ASSERT_EQ(store.SaveStateFile(), 0);
    fs::remove(file_);
    EXPECT_LT(store.RecordRegularMessage(1, u"c", u"10", u"1", 0, 0), 0);
    bool changed = false;
    EXPECT_LT(store.HasStateFileChanged(changed), 0);
    EXPECT_FALSE(fs::exists(file_));
}

}  // namespace
}  // namespace qor::test
