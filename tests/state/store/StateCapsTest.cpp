// The record's caps: what a file written by someone else can make a host
// load, and what recording does at a cap.
#include <gtest/gtest.h>

#include <string>

#include "StateTestSupport.h"
#include "runtime/trace/Trace.h"
#include "state/StateStore.h"

namespace qor::test {
namespace {

std::string RowElement(std::size_t i, const std::string& components = std::string()) {
    return "<REGULAR_MESSAGE ELEMENT_COUNT=\"2\" APP_ID=\"120\" LICENSE_TYPE=\"1\" COMPONENTS=\"c" + std::to_string(i) +
           components + "\" PRODUCT_VERSION=\"1.0\" />\r\n";
}

std::string UiElement(std::size_t epoch) {
    return "<UI_ACTION EPOCH=\"" + std::to_string(epoch) + "\" ACTION_ID=\"7\" />\r\n";
}

// USAGE with UI actions switched on, then the given elements.
std::string StateFile(const std::string& elements) {
    return "<?xml version=\"1.0\" ?>\r\n<ROOT>\r\n<USAGE NEXT_CONNECTION=\"5\" DELAY=\"36000000000\" "
           "NEXT_UI_CONNECTION=\"5\" UI_DELAY=\"36000000000\" />\r\n" +
           elements + "</ROOT>\r\n";
}

class StateCaps : public StateFileTest {
protected:
    void TearDown() override {
        StopTrace();
        StateFileTest::TearDown();
    }
    // The trace of this test's loads and recordings.
    fs::path StartTraceFile() {
        const fs::path trace = dir_ / "trace.log";
        StartTrace(WidePath(trace).Text());
        return trace;
    }
};

// Rows and UI actions beyond their caps are not taken (of the UI actions,
// the oldest give way, as when recording); the next save writes the file
// without them, and the trace says what was left out.
TEST_F(StateCaps, LoadTakesRowsAndUiActionsUpToTheirCapsAndTheSaveDropsTheRest) {
    constexpr std::size_t kExtra = 5;
    std::string elements;
    for (std::size_t i = 0; i < kMaxRegularMessages + kExtra; ++i) elements += RowElement(i);
    for (std::size_t i = 0; i < kMaxUiActions + kExtra; ++i) elements += UiElement(1000 + i);
    WriteBytes(file_, StateFile(elements));
    const fs::path trace = StartTraceFile();

    StateStore store;
    ASSERT_EQ(store.LoadStateFile(path_.Text()), 0);
    EXPECT_EQ(store.RegularMessages().size(), kMaxRegularMessages);
    ASSERT_EQ(store.UiActions().size(), kMaxUiActions);
    EXPECT_EQ(store.UiActions().begin()->first, static_cast<std::int64_t>(1000 + kExtra));
    EXPECT_EQ(store.UiActions().rbegin()->first, static_cast<std::int64_t>(1000 + kMaxUiActions + kExtra - 1));
    ASSERT_EQ(store.SaveStateFile(), 0);
    StopTrace();

    StateStore again;
    ASSERT_EQ(again.LoadStateFile(path_.Text()), 0);
    EXPECT_EQ(again.RegularMessages().size(), kMaxRegularMessages);
    EXPECT_EQ(again.UiActions().size(), kMaxUiActions);
    const std::string lines = ReadBytes(trace);
    EXPECT_NE(lines.find("load state file over its caps"), std::string::npos) << lines;
    EXPECT_NE(lines.find("dropped rows=5 ui_actions=5 (caps"), std::string::npos) << lines;
}

// Rows within the row cap whose texts fill more than the byte cap: what
// starts beyond it is not read, every row taken is whole.
TEST_F(StateCaps, LoadReadsNoElementBeyondTheByteCap) {
    const std::string filler(100000, 'x');
    constexpr std::size_t kRows = 100;
    std::string elements;
    for (std::size_t i = 0; i < kRows; ++i) elements += RowElement(i, filler);
    const std::string content = StateFile(elements);
    ASSERT_GT(content.size(), kMaxStateFileBytes);
    WriteBytes(file_, content);
    const fs::path trace = StartTraceFile();

    StateStore store;
    ASSERT_EQ(store.LoadStateFile(path_.Text()), 0);
    const std::size_t taken = store.RegularMessages().size();
    EXPECT_GT(taken, 0u);
    EXPECT_LE(taken * (filler.size() + 80), kMaxStateFileBytes + 2 * 4096);
    for (const auto& row : store.RegularMessages()) EXPECT_GT(row.first.components.Length(), filler.size());
    StopTrace();
    EXPECT_NE(ReadBytes(trace).find("and all after the byte cap"), std::string::npos);
}

// At the row cap a new distinct row is refused and nothing is written; a
// row already queued still counts. At the UI cap a new action takes the
// oldest one's place, and one older than all of them is left out.
TEST_F(StateCaps, RecordingAtTheCapsRefusesANewRowAndDropsTheOldestUiAction) {
    StateStore store;
    StartNewState(store);
    store.SetUiDelay(kOneHour);
    RegularMessageRow row;
    for (std::size_t i = 0; i < kMaxRegularMessages; ++i) {
        const std::string digits = std::to_string(i);
        const std::u16string components = u"c" + std::u16string(digits.begin(), digits.end());
        ASSERT_EQ(row.Assign(1, reinterpret_cast<const WideChar*>(components.c_str()), u"120", u"1.0", 0, 0), 0);
        ASSERT_EQ(store.MergeRegularMessage(row, 1), 0);
    }
    for (std::size_t i = 0; i < kMaxUiActions; ++i) ASSERT_EQ(store.AddUiAction(1000 + i, 1), 0);
    ASSERT_EQ(store.SaveStateFile(), 0);
    const std::string before = ReadBytes(file_);

    EXPECT_EQ(store.RecordRegularMessage(1, u"new", u"120", u"1.0", 0, 0), rc::kRowQueueFull);
    EXPECT_EQ(store.RegularMessages().size(), kMaxRegularMessages);
    EXPECT_EQ(ReadBytes(file_), before);
    EXPECT_EQ(store.RecordRegularMessage(1, u"c0", u"120", u"1.0", 0, 0), 0);
    EXPECT_EQ(store.RegularMessages().begin()->second, 2);

    const std::int64_t newest = 1000 + kMaxUiActions;
    ASSERT_EQ(store.RecordUiAction(newest, 9), 0);
    EXPECT_EQ(store.UiActions().size(), kMaxUiActions);
    EXPECT_EQ(store.UiActions().begin()->first, 1001);
    EXPECT_EQ(store.UiActions().rbegin()->first, newest);
    ASSERT_EQ(store.RecordUiAction(5, 9), 0);
    EXPECT_EQ(store.UiActions().size(), kMaxUiActions);
    EXPECT_EQ(store.UiActions().begin()->first, 1001);

    // The file holds what the record holds.
    StateStore reread;
    ASSERT_EQ(reread.LoadStateFile(path_.Text()), 0);
    EXPECT_EQ(reread.UiActions().size(), kMaxUiActions);
    EXPECT_EQ(reread.UiActions().begin()->first, 1001);
    EXPECT_EQ(reread.RegularMessages().size(), kMaxRegularMessages);
}

}  // namespace
}  // namespace qor::test
