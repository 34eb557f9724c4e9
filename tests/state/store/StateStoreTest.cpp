// The record's rules: setters, the UI switch, the batch layout, the first
// row, and how a process notices another one's writes.
#include <gtest/gtest.h>

#include "FileTime.h"
#include "StateTestSupport.h"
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
        {0, kOneHour, kOneHour},
        {-1, kOneHour, kOneHour},
        {kOneHour - 1, kOneHour, kOneHour},
        {kOneHour, kOneHour, kOneHour},
        {kTenDays, kTenDays, kTenDays},
        {INT64_MIN, kOneHour, kOneHour},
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
    EXPECT_EQ(store.RecordUiAction(1, 2), MakeResult(0x60010009));
    EXPECT_EQ(store.AddUiAction(1, 2), MakeResult(0x60010009));
    EXPECT_TRUE(store.UiActions().empty());
    EXPECT_FALSE(fs::exists(file_));
}

TEST(StateStoreRules, FirstRowPeekAndRemove) {
    StateStore store;
    RegularMessageRow row;
    std::int32_t count = 0;
    EXPECT_EQ(store.PeekFirstRegularMessage(row, count), MakeResult(0xE001004C));
    EXPECT_EQ(store.RemoveFirstRegularMessage(), MakeResult(0xE001004C));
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
    ASSERT_EQ(first.LoadStateFile(path_.Text()), MakeResult(0xE001004C));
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

TEST_F(StateStoreFileTest, DeletedFileMakesRecordingFailWithoutRecreatingIt) {
    StateStore store;
    ASSERT_EQ(store.LoadStateFile(path_.Text()), MakeResult(0xE001004C));
    ASSERT_EQ(store.SaveStateFile(), 0);
    fs::remove(file_);
    EXPECT_LT(store.RecordRegularMessage(1, u"c", u"10", u"1", 0, 0), 0);
    bool changed = false;
    EXPECT_LT(store.HasStateFileChanged(changed), 0);
    EXPECT_FALSE(fs::exists(file_));
}

}  // namespace
}  // namespace qor::test
