// The three kinds of report on an engine set up directly, against the test
// server: what is recorded in the state file and what arrives at the server.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "engine/ReportFixture.h"
#include "protocol/Reports.h"
#include "protocol/UrlEncode.h"

namespace qor::test {
namespace {

using Reports = ReportFixture;

std::string Encoded(const std::u16string& text) {
    WideString out;
    EXPECT_EQ(0, UrlEncodeText(out, Wide(text)));
    return Narrow(Str(out));
}

TEST_F(Reports, EqualRegularReportsCountInOneRow) {
    ASSERT_EQ(0, EnqueueRegularReport(engine_, 1, Wide(u"AV"), false, 0));
    ASSERT_EQ(0, EnqueueRegularReport(engine_, 1, Wide(u"AV"), false, 0));
    StateStore reread;
    LoadFileInto(reread);
    ASSERT_EQ(1u, reread.RegularMessages().size());
    const auto& [row, count] = *reread.RegularMessages().begin();
    EXPECT_EQ(2, count);
    EXPECT_EQ(1, row.licenseType);
    EXPECT_EQ(u"AV", Str(row.components));
    EXPECT_EQ(u"10", Str(row.applicationId));
    EXPECT_EQ(u"7%2E1", Str(row.productVersion));
    EXPECT_EQ(0, row.hasLicenseExpired);
    EXPECT_EQ(0u, server_.Requests().size()) << "regular reports are only recorded";
}

TEST_F(Reports, ExpiryFlagMakesAnotherRow) {
    ASSERT_EQ(0, EnqueueRegularReport(engine_, 1, Wide(u"AV"), false, 0));
    ASSERT_EQ(0, EnqueueRegularReport(engine_, 1, Wide(u"AV"), true, 0));
    ASSERT_EQ(0, EnqueueRegularReport(engine_, 1, Wide(u"AV"), true, 2));
    StateStore reread;
    LoadFileInto(reread);
    ASSERT_EQ(3u, reread.RegularMessages().size());
    auto it = reread.RegularMessages().begin();
    EXPECT_EQ(0, it->first.hasLicenseExpired);
    ++it;
    EXPECT_EQ(1, it->first.hasLicenseExpired);
    EXPECT_EQ(0, it->first.licenseExpired);
    ++it;
    EXPECT_EQ(1, it->first.licenseExpired) << "any non-zero low byte is stored as 1";
}

TEST_F(Reports, ComponentsAreStoredPercentEncoded) {
    ASSERT_EQ(0, EnqueueRegularReport(engine_, 1, Wide(u"A V"), false, 0));
    EXPECT_EQ(u"A%20V", Str(engine_.Store().RegularMessages().begin()->first.components));
}

TEST_F(Reports, EventGoesOutAtOnceWithoutWorker) {
    server_.Script(200, kOneDayAnswer);
    ASSERT_EQ(0, SendEventReport(engine_, 5, 3, Wide(u"disk full"), false, 0));
    const auto requests = server_.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("GET", requests[0].Method());
    EXPECT_EQ("HTTP/1.0", requests[0].Version());
    auto pairs = QueryPairs(requests[0]);
    EXPECT_EQ("5", pairs["action"]);
    EXPECT_EQ("3", pairs["lic"]);
    EXPECT_EQ("disk%20full", pairs["desc"]);
    EXPECT_EQ("0", pairs["usage"]);
    EXPECT_EQ("", pairs["components"]);
    EXPECT_EQ("10", pairs["pid"]);
    EXPECT_EQ("FIRSTPART-0", pairs["mid"]);
    EXPECT_EQ(0u, pairs.count("exp"));
    EXPECT_EQ(86400 * 10000000LL, engine_.Store().Delay()) << "the answer sets the schedule";
}

TEST_F(Reports, EventWithExpiryCarriesExpAsZeroOrOne) {
    for (const auto& [expired, sent] : {std::pair{2, "1"}, std::pair{0x100, "0"}, std::pair{1, "1"}}) {
        server_.Script(200, kOneDayAnswer);
        ASSERT_EQ(0, SendEventReport(engine_, 7, 1, Wide(u"x"), true, expired));
        EXPECT_EQ(sent, QueryPairs(server_.Requests().back())["exp"]) << expired;
    }
}

TEST_F(Reports, EventResultIsTheExchangeResult) {
    server_.Script(500, "");
    EXPECT_EQ(rc::kHttpStatus, SendEventReport(engine_, 5, 0, Wide(u"x"), false, 0));
    MakeServerUnreachable();
    EXPECT_LT(SendEventReport(engine_, 5, 0, Wide(u"x"), false, 0), 0);
}

TEST_F(Reports, NotReadyEngineRefusesEveryReport) {
    engine_.SetState(EngineState::NotReady);
    const std::string before = FileBytes();
    EXPECT_EQ(rc::kNoEngine, EnqueueRegularReport(engine_, 1, Wide(u"AV"), false, 0));
    EXPECT_EQ(rc::kNoEngine, SendEventReport(engine_, 5, 0, Wide(u"x"), false, 0));
    EXPECT_EQ(rc::kNoEngine, EnqueueUiAction(engine_, 1));
    EXPECT_EQ(before, FileBytes());
    EXPECT_EQ(0u, server_.Requests().size());
}

// The stored ACTION_ID is the id's low 16 bits, bit 15 included.
TEST_F(Reports, UiActionKeepsTheLow16Bits) {
    struct Case {
        std::int32_t id;
        std::uint16_t kept;
    };
    const Case cases[] = {
        {0x12345, 0x2345},
        {0x18765, 0x8765},
        {-1, 0xFFFF},
        {0x7FFF8000, 0x8000},
    };
    for (const Case& c : cases) ASSERT_EQ(0, EnqueueUiAction(engine_, c.id)) << c.id;
    StateStore reread;
    LoadFileInto(reread);
    ASSERT_EQ(std::size(cases), reread.UiActions().size());
    auto stored = reread.UiActions().begin();  // in the order of their EPOCHs
    for (const Case& c : cases) {
        EXPECT_EQ(c.kept, static_cast<std::uint16_t>(stored->second)) << std::hex << c.id;
        ++stored;
    }
}

// Two actions in quick succession keep two entries: the clock is precise
// enough that their EPOCHs differ.
TEST_F(Reports, UiActionsInQuickSuccessionKeepTheirOwnEntries) {
    ASSERT_EQ(0, EnqueueUiAction(engine_, 1));
    ASSERT_EQ(0, EnqueueUiAction(engine_, 2));
    ASSERT_EQ(2u, engine_.Store().UiActions().size());
    const std::int64_t epoch = engine_.Store().UiActions().begin()->first;
    const std::int64_t nowSince1970 = static_cast<std::int64_t>(GetSystemTimeNow() - kEpochOffset1970);
    EXPECT_LE(epoch, nowSince1970);
    EXPECT_GT(epoch, nowSince1970 - 600 * 10000000LL) << "EPOCH counts from 1970 in UTC";
}

TEST_F(Reports, UiActionsSwitchedOffLeaveTheFileUntouched) {
    engine_.Store().SetUiDelay(kTenDays + 1);  // switches off and saves
    ASSERT_EQ(-1, engine_.Store().UiDelay());
    const std::string before = FileBytes();
    EXPECT_EQ(rc::kUiReportingOff, EnqueueUiAction(engine_, 5));
    EXPECT_EQ(before, FileBytes());
    EXPECT_TRUE(engine_.Store().UiActions().empty());
}

// Another writer of the state file switches UI actions off between two UI
// actions: its file holds a UI delay above ten days, which the reload takes
// as switched off (a "-1" in a file reads as one hour instead, UI actions on
// again). The second action records nothing and answers rc::kUiReportingOff,
// as does every later one.
TEST_F(Reports, UiActionAfterAReloadSwitchedThemOffIsRefused) {
    ASSERT_EQ(0, EnqueueUiAction(engine_, 4));
    const std::string recorded = FileBytes();
    const std::string switchedOff = std::regex_replace(recorded, std::regex(R"(UI_DELAY="\d+")"),
                                                       "UI_DELAY=\"" + std::to_string(kTenDays + 1) + "\"");
    ASSERT_NE(recorded, switchedOff);
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << switchedOff;
    EXPECT_EQ(rc::kUiReportingOff, EnqueueUiAction(engine_, 5));
    EXPECT_EQ(-1, engine_.Store().UiDelay());
    EXPECT_TRUE(engine_.Store().UiActions().empty());
    EXPECT_EQ(rc::kUiReportingOff, EnqueueUiAction(engine_, 6));
    EXPECT_EQ(switchedOff, FileBytes());
}

// A state file that cannot be written: its folder is gone. The recording
// fails with rc::kStateNotWritten and the server hears of it in one event.
TEST_F(Reports, UnwritableStateFileIsReportedToTheServer) {
    struct Case {
        const char* name;
        std::u16string text;
        ResultCode (*record)(ReportEngine&);
    };
    const Case cases[] = {
        {"regular", u"XML save file error",
         [](ReportEngine& e) { return EnqueueRegularReport(e, 1, Wide(u"AV"), false, 0); }},
        {"ui", u"XML save file error (UI)", [](ReportEngine& e) { return EnqueueUiAction(e, 3); }},
    };
    const auto missing = dir_ / "gone" / "state.xml";
    const std::u16string path = missing.u16string();
    ASSERT_LT(engine_.Store().LoadStateFile(reinterpret_cast<const WideChar*>(path.c_str())), 0);
    std::size_t sent = 0;
    for (const Case& c : cases) {
        server_.Script(200, kOneDayAnswer);
        EXPECT_EQ(rc::kStateNotWritten, c.record(engine_)) << c.name;
        const auto requests = server_.Requests();
        ASSERT_EQ(++sent, requests.size()) << c.name;
        auto pairs = QueryPairs(requests.back());
        EXPECT_EQ("5", pairs["action"]) << c.name;
        EXPECT_EQ("0", pairs["lic"]) << c.name;
        EXPECT_EQ(Encoded(c.text), pairs["desc"]) << c.name;
    }
}

// A full row queue refuses a new distinct row before anything is written:
// no save failure to tell the server of.
TEST_F(Reports, ANewRowAtTheQueueCapIsRefusedWithoutAnEvent) {
    StateStore& store = engine_.Store();
    RegularMessageRow row;
    for (std::size_t i = 0; i < kMaxRegularMessages; ++i) {
        const std::string digits = std::to_string(i);
        const std::u16string components = u"c" + std::u16string(digits.begin(), digits.end());
        ASSERT_EQ(0, row.Assign(1, reinterpret_cast<const WideChar*>(components.c_str()), u"10", u"7%2E1", 0, 0));
        ASSERT_EQ(0, store.MergeRegularMessage(row, 1));
    }
    ASSERT_EQ(0, store.SaveStateFile());
    server_.Script(200, kOneDayAnswer);
    EXPECT_EQ(rc::kRowQueueFull, EnqueueRegularReport(engine_, 1, Wide(u"new"), false, 0));
    EXPECT_EQ(0u, server_.Requests().size());
    EXPECT_EQ(0, EnqueueRegularReport(engine_, 1, Wide(u"c0"), false, 0)) << "a queued row still counts";
}

// The error event's failure does not change the result.
TEST_F(Reports, UnwritableStateFileGivesTheSameResultWithoutServer) {
    MakeServerUnreachable();
    const std::u16string path = (dir_ / "gone" / "state.xml").u16string();
    ASSERT_LT(engine_.Store().LoadStateFile(reinterpret_cast<const WideChar*>(path.c_str())), 0);
    EXPECT_EQ(rc::kStateNotWritten, EnqueueRegularReport(engine_, 1, Wide(u"AV"), false, 0));
}

}  // namespace
}  // namespace qor::test
