// The reader: what each kind of content does to the record and the result
// the load reports.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "StateTestSupport.h"
#include "runtime/sync/Clock.h"
#include "state/StateStore.h"

namespace qor::test {
namespace {

constexpr ResultCode kMalformed = rc::kMalformedContent;

struct ReadCase {
    const char* name;
    std::string content;
    ResultCode result;
    std::function<void(const StateStore&)> check;
};

const RegularMessageRow& OnlyRow(const StateStore& store) {
    EXPECT_EQ(store.RegularMessages().size(), 1u);
    return store.RegularMessages().begin()->first;
}
std::int32_t OnlyCount(const StateStore& store) {
    return store.RegularMessages().empty() ? -999 : store.RegularMessages().begin()->second;
}
// A moment set during the load: not later than now, and not long before.
void IsDueNow(std::uint64_t moment) {
    std::uint64_t now = 0;
    ASSERT_EQ(GetLocalTimeNow(&now), 0);
    EXPECT_LE(moment, now);
    EXPECT_GE(moment + 600 * 10000000ULL, now);
}

// The file gave nothing: every value keeps its default, except that the
// regular cycle, which the file did not schedule, is due now rather than
// never; the UI cycle stays off.
void NothingTaken(const StateStore& store) {
    IsDueNow(store.NextConnection());
    EXPECT_EQ(store.Delay(), kOneHour);
    EXPECT_EQ(store.NextUiConnection(), kNever);
    EXPECT_EQ(store.UiDelay(), -1);
    EXPECT_TRUE(store.RegularMessages().empty());
    EXPECT_TRUE(store.UiActions().empty());
}

const std::string kDecl = "<?xml version=\"1.0\" ?>\r\n";

std::vector<ReadCase> ReadCases() {
    return {
        {"EmptyRootWithDeclaration", kDecl + "<ROOT>\r\n</ROOT>\r\n", 0, NothingTaken},
        {"EmptyRootWithoutDeclaration", "<ROOT/>", 0, NothingTaken},
        {"LowerCaseNamesAndShortDelay", "<root><usage delay=\"5\" next_connection=\"42\" /></root>", 0,
         [](const StateStore& s) {
             EXPECT_EQ(s.Delay(), kOneHour);
             EXPECT_EQ(s.NextConnection(), 42u);
         }},
        {"UsageValues",
         "<ROOT><USAGE NEXT_CONNECTION=\"0xFFFFFFFFFFFFFFFF\" DELAY=\"72000000000\" NEXT_UI_CONNECTION=\"7\" "
         "UI_DELAY=\"8640000000000\" /></ROOT>",
         0,
         [](const StateStore& s) {
             EXPECT_EQ(s.NextConnection(), kNever);
             EXPECT_EQ(s.Delay(), 72000000000LL);
             EXPECT_EQ(s.NextUiConnection(), 7u);
             EXPECT_EQ(s.UiDelay(), kTenDays);
         }},
        {"RegularMessageWithoutAttributes", "<ROOT><REGULAR_MESSAGE/></ROOT>", 0,
         [](const StateStore& s) {
             const auto& row = OnlyRow(s);
             EXPECT_EQ(row.licenseType, 0);
             EXPECT_EQ(row.components.Length() + row.applicationId.Length() + row.productVersion.Length(), 0u);
             EXPECT_EQ(row.hasLicenseExpired, 0);
             EXPECT_EQ(row.licenseExpired, 0);
             EXPECT_EQ(OnlyCount(s), 1);
         }},
        {"LicenseExpiredSevenIsOne", "<ROOT><REGULAR_MESSAGE LICENSE_EXPIRED=\"7\"/></ROOT>", 0,
         [](const StateStore& s) {
             EXPECT_EQ(OnlyRow(s).hasLicenseExpired, 1);
             EXPECT_EQ(OnlyRow(s).licenseExpired, 1);
         }},
        {"CountWithTrailingLetters", "<ROOT><REGULAR_MESSAGE ELEMENT_COUNT=\"12abc\"/></ROOT>", 0,
         [](const StateStore& s) { EXPECT_EQ(OnlyCount(s), 12); }},
        {"CountInHex", "<ROOT><REGULAR_MESSAGE ELEMENT_COUNT=\"0x10\"/></ROOT>", 0,
         [](const StateStore& s) { EXPECT_EQ(OnlyCount(s), 16); }},
        {"CountAfterBlank", "<ROOT><REGULAR_MESSAGE ELEMENT_COUNT=\" 5\"/></ROOT>", 0,
         [](const StateStore& s) { EXPECT_EQ(OnlyCount(s), 0); }},
        {"EqualRowsMerged",
         "<ROOT><REGULAR_MESSAGE ELEMENT_COUNT=\"2\" COMPONENTS=\"x\"/>"
         "<REGULAR_MESSAGE ELEMENT_COUNT=\"3\" COMPONENTS=\"x\"/></ROOT>",
         0, [](const StateStore& s) { EXPECT_EQ(OnlyCount(s), 5); }},
        {"UiActionIgnoredWhileSwitchedOff", "<ROOT><UI_ACTION EPOCH=\"5\" ACTION_ID=\"1\"/></ROOT>", 0,
         [](const StateStore& s) { EXPECT_TRUE(s.UiActions().empty()); }},
        {"UiActionAfterUsageSwitchingOn",
         "<ROOT><USAGE UI_DELAY=\"-1\"/><UI_ACTION EPOCH=\"5\" ACTION_ID=\"-32768\"/><UI_ACTION/></ROOT>", 0,
         [](const StateStore& s) {
             EXPECT_EQ(s.UiDelay(), kOneHour);  // -1 in the file switches UI actions back on
             ASSERT_EQ(s.UiActions().size(), 2u);
             EXPECT_EQ(s.UiActions().at(5), -32768);
             EXPECT_EQ(s.UiActions().at(0), -1);  // defaults
         }},
        {"UiDelayAboveTenDaysSwitchesOff",
         "<ROOT><USAGE UI_DELAY=\"3600\"/><UI_ACTION EPOCH=\"5\"/><USAGE UI_DELAY=\"8640000000001\"/>"
         "<UI_ACTION EPOCH=\"6\"/></ROOT>",
         0,
         [](const StateStore& s) {
             EXPECT_EQ(s.UiDelay(), -1);
             EXPECT_TRUE(s.UiActions().empty());
         }},
        {"CutOffKeepsEarlierElements",
         "<ROOT><REGULAR_MESSAGE ELEMENT_COUNT=\"3\"/><REGULAR_MESSAGE ELEMENT_COUNT=\"4\" COMPON", kMalformed,
         [](const StateStore& s) { EXPECT_EQ(OnlyCount(s), 3); }},
        {"NotUtf8", "<ROOT><REGULAR_MESSAGE COMPONENTS=\"caf\xE9\"/></ROOT>", kMalformed, nullptr},
        {"NotUtf8BeforeUsage", "<ROOT><REGULAR_MESSAGE COMPONENTS=\"caf\xE9\"/><USAGE NEXT_CONNECTION=\"3\"/></ROOT>",
         kMalformed, [](const StateStore& s) { IsDueNow(s.NextConnection()); }},
        {"UsageWithoutMomentsWhileUiIsOn", "<ROOT><USAGE DELAY=\"72000000000\" UI_DELAY=\"36000000000\"/></ROOT>", 0,
         [](const StateStore& s) {
             IsDueNow(s.NextConnection());
             IsDueNow(s.NextUiConnection());
             EXPECT_EQ(s.Delay(), 72000000000LL);
         }},
        {"NegativeNextConnectionIsSkipped",
         "<ROOT><USAGE NEXT_CONNECTION=\"-5\" DELAY=\"72000000000\" NEXT_UI_CONNECTION=\"9\"/>"
         "<REGULAR_MESSAGE/></ROOT>",
         kMalformed,
         [](const StateStore& s) {
             IsDueNow(s.NextConnection());  // not "never": regular reports go on
             EXPECT_EQ(s.Delay(), 72000000000LL);
             EXPECT_EQ(s.NextUiConnection(), 9u);
             EXPECT_EQ(OnlyCount(s), 1);  // the load went on
         }},
        {"NegativeNextUiConnectionIsSkipped", "<ROOT><USAGE NEXT_UI_CONNECTION=\"-1\" NEXT_CONNECTION=\"3\"/></ROOT>",
         kMalformed,
         [](const StateStore& s) {
             EXPECT_EQ(s.NextUiConnection(), kNever);  // UI actions are off
             EXPECT_EQ(s.NextConnection(), 3u);
         }},
        {"NegativeNextUiConnectionWhileUiIsOnIsDueNow",
         "<ROOT><USAGE NEXT_CONNECTION=\"3\" NEXT_UI_CONNECTION=\"-1\" UI_DELAY=\"36000000000\"/></ROOT>", kMalformed,
         [](const StateStore& s) {
             IsDueNow(s.NextUiConnection());
             EXPECT_EQ(s.NextConnection(), 3u);
         }},
        {"DoctypeRefusedBeforeItsDefaultsApply",
         kDecl + "<!DOCTYPE ROOT [<!ATTLIST REGULAR_MESSAGE ELEMENT_COUNT CDATA \"77\">"
                 "<!ENTITY e \"x\">]>\r\n<ROOT><REGULAR_MESSAGE COMPONENTS=\"&e;\"/></ROOT>",
         kMalformed, NothingTaken},
        {"DoctypeWithoutSubsetRefused", "<!DOCTYPE ROOT><ROOT><REGULAR_MESSAGE/></ROOT>", kMalformed, NothingTaken},
        {"StartTagOverOneMebibyteRefused",
         "<ROOT><REGULAR_MESSAGE COMPONENTS=\"" + std::string(3 << 20, 'c') + "\"/></ROOT>", kMalformed, NothingTaken},
        {"StartTagBelowOneMebibyteTaken",
         "<ROOT><REGULAR_MESSAGE COMPONENTS=\"" + std::string(1000000, 'c') + "\"/></ROOT>", 0,
         [](const StateStore& s) { EXPECT_EQ(OnlyRow(s).components.Length(), 1000000u); }},
        // Texts beyond ASCII are decoded whole, wherever in a long value the
        // first such character lies.
        {"LongValueEndingBeyondAscii",
         "<ROOT><REGULAR_MESSAGE COMPONENTS=\"" + std::string(300, 'c') + "&#x4E2D;\"/></ROOT>", 0,
         [](const StateStore& s) {
             EXPECT_TRUE(OnlyRow(s).components == WideString((std::u16string(300, u'c') + u"\u4E2D").c_str()));
         }},
        {"LongValueStartingBeyondAscii",
         "<ROOT><REGULAR_MESSAGE COMPONENTS=\"&#x4E2D;" + std::string(300, 'c') + "\"/></ROOT>", 0,
         [](const StateStore& s) {
             EXPECT_TRUE(OnlyRow(s).components == WideString((u"\u4E2D" + std::u16string(300, u'c')).c_str()));
         }},
        {"UnknownElementsAndTextIgnored",
         "<ROOT>text<!-- c --><OTHER DELAY=\"1\"/><USAGE><REGULAR_MESSAGE APP_ID=\"&#x4E2D;&amp;\"/></USAGE></ROOT>", 0,
         [](const StateStore& s) {
             EXPECT_TRUE(OnlyRow(s).applicationId == WideString(u"\u4E2D&"));
             EXPECT_EQ(s.Delay(), kOneHour);
         }},
    };
}

using StateReaderTest = StateFileTest;

TEST_F(StateReaderTest, ContentTable) {
    for (const auto& c : ReadCases()) {
        SCOPED_TRACE(c.name);
        WriteBytes(file_, c.content);
        StateStore store;
        EXPECT_EQ(store.LoadStateFile(path_.Text()), c.result);
        if (c.check) c.check(store);
        // Loading never writes: the switched-off UI case must not have saved.
        EXPECT_EQ(ReadBytes(file_), c.content);
    }
}

// One piece of markup of exactly `length` bytes, from its '<' to its '>'.
struct MarkupKind {
    const char* name;
    std::string (*make)(std::size_t length);
};

std::string LongStartTag(std::size_t length) {
    const std::string head = "<REGULAR_MESSAGE COMPONENTS=\"", tail = "\" />";
    return head + std::string(length - head.size() - tail.size(), 'c') + tail;
}
std::string LongComment(std::size_t length) { return "<!--" + std::string(length - 7, 'c') + "-->"; }
std::string LongInstruction(std::size_t length) { return "<?pi " + std::string(length - 7, 'c') + "?>"; }
// <X> and then the end tag of the given length.
std::string LongEndTag(std::size_t length) { return "<X></X" + std::string(length - 4, ' ') + ">"; }

const MarkupKind kMarkupKinds[] = {
    {"start tag", LongStartTag},
    {"comment", LongComment},
    {"processing instruction", LongInstruction},
    {"end tag", LongEndTag},
};

constexpr std::size_t kMebibyte = 1 << 20;

// A piece of markup longer than 1 MiB is refused, and only such a piece,
// wherever it lies in the file: here after more than a MiB of rows, where
// Expat has grown its buffer while the piece was pending.
TEST_F(StateReaderTest, OnlyMarkupOverOneMebibyteIsRefusedAfterTheFirstMebibyte) {
    const std::string fillerRow = "    <REGULAR_MESSAGE ELEMENT_COUNT=\"1\" COMPONENTS=\"filler\" />\r\n";
    std::string head = kDecl + "<ROOT>\r\n";
    int fillerRows = 0;
    while (head.size() < kMebibyte + 5000) {
        head += fillerRow;
        ++fillerRows;
    }
    const std::string tail = "\r\n    <REGULAR_MESSAGE COMPONENTS=\"after\" />\r\n</ROOT>\r\n";
    const struct {
        std::size_t length;
        bool taken;
    } lengths[] = {{8 * 1024, true}, {kMebibyte - 1, true}, {kMebibyte, true}, {kMebibyte + 1, false}};
    for (const auto& kind : kMarkupKinds) {
        for (const auto& length : lengths) {
            SCOPED_TRACE(std::string(kind.name) + " of " + std::to_string(length.length) + " bytes");
            WriteBytes(file_, head + kind.make(length.length) + tail);
            StateStore store;
            const ResultCode r = store.LoadStateFile(path_.Text());
            if (!length.taken) {
                EXPECT_EQ(r, kMalformed);
                continue;
            }
            ASSERT_EQ(r, 0);
            const auto& rows = store.RegularMessages();
            RegularMessageRow after;
            ASSERT_EQ(after.components.Assign(u"after"), 0);
            ASSERT_EQ(rows.count(after), 1u);
            EXPECT_EQ(rows.at(after), 1);
            RegularMessageRow filler;
            ASSERT_EQ(filler.components.Assign(u"filler"), 0);
            EXPECT_EQ(rows.at(filler), fillerRows);
            if (kind.make == LongStartTag) {
                EXPECT_EQ(rows.size(), 3u);
            }
        }
    }
}

// Text is not markup: a long run of it before a long tag counts for neither.
TEST_F(StateReaderTest, LongTextBeforeALongTagIsTaken) {
    WriteBytes(file_, kDecl + "<ROOT>" + std::string(900 * 1024, 't') + LongStartTag(200 * 1024) + "</ROOT>");
    StateStore store;
    ASSERT_EQ(store.LoadStateFile(path_.Text()), 0);
    EXPECT_EQ(OnlyRow(store).components.Length(), 200 * 1024 - 33u);
}

TEST_F(StateReaderTest, MissingFileStartsNewStateDueNow) {
    StateStore store;
    std::uint64_t before = 0, after = 0;
    ASSERT_EQ(GetLocalTimeNow(&before), 0);
    EXPECT_EQ(store.LoadStateFile(path_.Text()), rc::kObjectNotFound);
    ASSERT_EQ(GetLocalTimeNow(&after), 0);
    EXPECT_GE(store.NextConnection(), before);
    EXPECT_LE(store.NextConnection(), after);
    EXPECT_TRUE(fs::exists(file_));
    EXPECT_EQ(fs::file_size(file_), 0u);
    EXPECT_TRUE(store.Path() == path_);
}

TEST_F(StateReaderTest, MissingDirectoryFailsAndCreatesNothing) {
    StateStore store;
    EXPECT_LT(store.LoadStateFile(WidePath(dir_ / "none" / "state.xml").Text()), 0);
    EXPECT_FALSE(fs::exists(dir_ / "none"));
    EXPECT_EQ(store.NextConnection(), kNever);
}

TEST_F(StateReaderTest, ManyBlocksAndSavedFileReadsBackTheSame) {
    StateStore store;
    ASSERT_EQ(store.LoadStateFile(path_.Text()), rc::kObjectNotFound);
    store.SetUiDelay(kOneHour);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(
            store.MergeRegularMessage(
                RegularMessageRow{i % 7, WideString(u"comp"), WideString(u"10"), WideString(u"2.0"), i % 2, 1}, i),
            0);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(store.AddUiAction(i * 10001LL - 7, static_cast<std::int16_t>(i)), 0);
    ASSERT_EQ(store.SaveStateFile(), 0);
    const std::string first = ReadBytes(file_);
    ASSERT_GT(first.size(), 3 * 4096u);

    StateStore copy;
    ASSERT_EQ(copy.LoadStateFile(path_.Text()), 0);
    EXPECT_EQ(copy.RegularMessages().size(), store.RegularMessages().size());
    EXPECT_TRUE(copy.UiActions() == store.UiActions());
    EXPECT_EQ(copy.NextConnection(), store.NextConnection());
    ASSERT_EQ(copy.SaveStateFile(), 0);
    EXPECT_EQ(ReadBytes(file_), first);
}

}  // namespace
}  // namespace qor::test
