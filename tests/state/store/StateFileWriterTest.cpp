// The writer's bytes: exact lines, order of rows and actions, the cut after
// the last line, and the form of values outside plain ASCII.
#include <gtest/gtest.h>

#include "StateTestSupport.h"
#include "runtime/strings/TextEncoding.h"
#include "state/StateFileText.h"
#include "state/StateStore.h"

namespace qor::test {
namespace {

const std::string kFreshUsage =
    "<USAGE NEXT_CONNECTION=\"18446744073709551615\" DELAY=\"36000000000\" "
    "NEXT_UI_CONNECTION=\"18446744073709551615\" UI_DELAY=\"-1\" />";
const std::string kHourUiUsage =
    "<USAGE NEXT_CONNECTION=\"18446744073709551615\" DELAY=\"36000000000\" "
    "NEXT_UI_CONNECTION=\"18446744073709551615\" UI_DELAY=\"36000000000\" />";

std::string Row(int count, const char* app, int type, const char* components, const char* version, int expired = -1) {
    std::string line = "<REGULAR_MESSAGE ELEMENT_COUNT=\"" + std::to_string(count) + "\" APP_ID=\"" + app +
                       "\" LICENSE_TYPE=\"" + std::to_string(type) + "\" COMPONENTS=\"" + components +
                       "\" PRODUCT_VERSION=\"" + version + "\"";
    if (expired >= 0) line += " LICENSE_EXPIRED=\"" + std::to_string(expired) + "\"";
    return line + " />";
}

using StateWriterTest = StateFileTest;

TEST_F(StateWriterTest, FreshStateIsFourLines) {
    StateStore store;
    ASSERT_EQ(store.LoadStateFile(path_.Text()), rc::kObjectNotFound);
    EXPECT_TRUE(fs::exists(file_));
    EXPECT_EQ(fs::file_size(file_), 0u);  // created empty, filled by the save
    store.SetNextConnection(132000000000000000ULL);
    ASSERT_EQ(store.SaveStateFile(), 0);
    EXPECT_EQ(ReadBytes(file_), StateText({"<USAGE NEXT_CONNECTION=\"132000000000000000\" DELAY=\"36000000000\" "
                                           "NEXT_UI_CONNECTION=\"18446744073709551615\" UI_DELAY=\"-1\" />"}));
    EXPECT_NE(store.RecordedWriteTime(), kNever);
}

TEST_F(StateWriterTest, RowsOrderedByLicenceTypeThenTextsMergedWhenEqual) {
    StateStore store;
    StartNewState(store);
    ASSERT_EQ(store.RecordRegularMessage(0, u"a", u"10", u"1.0", 0, 0), 0);
    ASSERT_EQ(store.RecordRegularMessage(-1, u"z", u"10", u"1.0", 0, 0), 0);
    ASSERT_EQ(store.RecordRegularMessage(0, u"a", u"10", u"1.0", 0, 0), 0);
    // Same licence type: the texts' UTF-16LE byte images decide, so U+0100
    // (bytes 00 01) sorts before U+00FF (bytes FF 00).
    ASSERT_EQ(store.RecordRegularMessage(5, u"\u00FF", u"10", u"1.0", 0, 0), 0);
    ASSERT_EQ(store.RecordRegularMessage(5, u"\u0100", u"10", u"1.0", 0, 0), 0);
    EXPECT_EQ(ReadBytes(file_), StateText({kFreshUsage, Row(1, "10", -1, "z", "1.0"), Row(2, "10", 0, "a", "1.0"),
                                           Row(1, "10", 5, "&#x100;", "1.0"), Row(1, "10", 5, "&#xFF;", "1.0")}));
}

TEST_F(StateWriterTest, RowsDifferingOnlyInExpiryPairAreAdjacent) {
    StateStore store;
    StartNewState(store);
    ASSERT_EQ(store.RecordRegularMessage(0, u"d", u"10", u"1", 0, 0), 0);
    ASSERT_EQ(store.RecordRegularMessage(0, u"c", u"10", u"1", 1, 1), 0);
    ASSERT_EQ(store.RecordRegularMessage(0, u"b", u"10", u"1", 0, 0), 0);
    ASSERT_EQ(store.RecordRegularMessage(0, u"c", u"10", u"1", 0, 0), 0);
    ASSERT_EQ(store.RecordRegularMessage(0, u"c", u"10", u"1", 1, 0), 0);
    ASSERT_EQ(store.RecordRegularMessage(0, u"c", u"10", u"1", 1, 1), 0);
    // Any non-zero flag byte is the same row as 1, as the file says once read back.
    ASSERT_EQ(store.RecordRegularMessage(0, u"c", u"10", u"1", 1, 2), 0);
    EXPECT_EQ(ReadBytes(file_),
              StateText({kFreshUsage, Row(1, "10", 0, "b", "1"), Row(1, "10", 0, "c", "1"),
                         Row(1, "10", 0, "c", "1", 0), Row(3, "10", 0, "c", "1", 1), Row(1, "10", 0, "d", "1")}));
}

TEST_F(StateWriterTest, UiActionWithSameEpochIsReplaced) {
    StateStore store;
    StartNewState(store);
    store.SetUiDelay(kOneHour);
    ASSERT_EQ(store.RecordUiAction(200, 9), 0);
    ASSERT_EQ(store.RecordUiAction(100, 1), 0);
    ASSERT_EQ(store.RecordUiAction(100, -2), 0);
    EXPECT_EQ(ReadBytes(file_), StateText({kHourUiUsage, "<UI_ACTION EPOCH=\"100\" ACTION_ID=\"-2\" />",
                                           "<UI_ACTION EPOCH=\"200\" ACTION_ID=\"9\" />"}));
}

TEST_F(StateWriterTest, RowsComeBeforeActionsAndLongerOldContentIsCut) {
    StateStore store;
    StartNewState(store);
    store.SetUiDelay(kOneHour);
    ASSERT_EQ(store.RecordUiAction(-5, 3), 0);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(store.RecordRegularMessage(i, u"c", u"10", u"1", 0, 0), 0);
    const auto longSize = fs::file_size(file_);
    while (store.RemoveFirstRegularMessage() == 0) {
    }
    ASSERT_EQ(store.RecordRegularMessage(7, u"c", u"10", u"1", 0, 0), 0);
    const std::string expected =
        StateText({kHourUiUsage, Row(1, "10", 7, "c", "1"), "<UI_ACTION EPOCH=\"-5\" ACTION_ID=\"3\" />"});
    EXPECT_LT(expected.size(), longSize);
    EXPECT_EQ(ReadBytes(file_), expected);  // ends right after the CR LF of </ROOT>
}

TEST_F(StateWriterTest, SaveIntoMissingDirectoryFailsAndCreatesNothing) {
    StateStore store;
    const fs::path missing = dir_ / "missing" / "state.xml";
    EXPECT_LT(store.LoadStateFile(WidePath(missing).Text()), 0);
    EXPECT_LT(store.SaveStateFile(), 0);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

struct EscapeCase {
    const char16_t* value;
    const char* written;
    bool plain;
};

TEST(StateAttributeText, CharacterReferencesForWhatAsciiXmlCannotCarry) {
    const EscapeCase cases[] = {
        {u"plain %20 text-1.0_'x'", "plain %20 text-1.0_'x'", true},
        {u"caf\u00E9", "caf&#xE9;", false},
        {u"\u4E2D", "&#x4E2D;", false},
        {u"a&b<c>d\"e", "a&#x26;b&#x3C;c&#x3E;d&#x22;e", false},
        {u"\U0001F600", "&#x1F600;", false},
        {u"t\tl\nr\r", "t&#x9;l&#xA;r&#xD;", false},
        {u"\x01\xD800x\xDC00\xFFFE", "??x??", false},
    };
    for (const auto& c : cases) {
        WideString out;
        const WideString value(c.value);
        ASSERT_EQ(AppendAttributeValue(out, value.Text(), value.Length()), 0);
        ByteString bytes;
        ASSERT_EQ(WideToBytes(out.Text(), out.Length(), TextEncoding::Utf8, bytes), 0);
        EXPECT_EQ(std::string(bytes.Text()), c.written);
        EXPECT_EQ(IsPlainAttributeValue(value.Text(), value.Length()), c.plain) << c.written;
    }
}

TEST_F(StateWriterTest, NonAsciiAndMarkupCharactersRoundTrip) {
    const char16_t* components = u"caf\u00E9 \u4E2D & <tag> \"q\" \U0001F600 tab\there";
    const char16_t* appId = u"<&>";
    const char16_t* version = u"\"1.0\u00E9\"";
    StateStore store;
    StartNewState(store);
    ASSERT_EQ(store.RecordRegularMessage(3, components, appId, version, 1, 0), 0);
    const std::string bytes = ReadBytes(file_);
    for (unsigned char b : bytes) ASSERT_LT(b, 0x80) << "the file stays plain ASCII";

    StateStore reloaded;
    ASSERT_EQ(reloaded.LoadStateFile(path_.Text()), 0);
    ASSERT_EQ(reloaded.RegularMessages().size(), 1u);
    const auto& row = reloaded.RegularMessages().begin()->first;
    EXPECT_TRUE(row.components == WideString(components));
    EXPECT_TRUE(row.applicationId == WideString(appId));
    EXPECT_TRUE(row.productVersion == WideString(version));
    EXPECT_EQ(row.licenseType, 3);
    EXPECT_EQ(row.hasLicenseExpired, 1);
    EXPECT_EQ(row.licenseExpired, 0);
    EXPECT_EQ(reloaded.RegularMessages().begin()->second, 1);
}

}  // namespace
}  // namespace qor::test
