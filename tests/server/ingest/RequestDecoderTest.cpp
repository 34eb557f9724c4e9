// The server's reading of the library's requests: texts as the library
// percent-encodes them in either code page, the pairs' rules, the UI batch
// and the signed target in both forms.
#include <gtest/gtest.h>

#include <string>

#include "server/ingest/Base64Text.h"
#include "server/ingest/RequestDecoder.h"
#include "server/ingest/TextDecoding.h"
#include "server/ingest/UiBatch.h"

namespace qor::server {
namespace {

const char kSigning[] = "0123456789012345678901234567890123456.X";

std::string Query(const std::string& os = "Linux%20OS%206%2E1%2E0%2E0%20x86%5F64", const std::string& tail = "") {
    return "v=00003&pid=120&pv=2013%2E0%2E1&mid=ab12-0&lic=1&components=caf%E9&os=" + os +
           "&model=PC&marketing_id=&action=0&desc=&usage=7" + tail;
}

std::string Target(const std::string& query) {
    const SigningText signingText{std::string(kSigning)};
    const std::string block = EncodeBase64(query);
    return "/?" + block + "&z=" + signingText.DigestOf(block);
}

DecodeResult Decode(const std::string& method, const std::string& target, const std::string& body = "") {
    const SigningText signingText{std::string(kSigning)};
    return DecodeRequest(method, target, body, signingText, CodePages());
}

TEST(ServerTextDecoding, DecodesWhatTheLibraryEncodes) {
    const struct {
        const char* raw;
        const char* codePage;
        const char* text;
    } cases[] = {
        {"2013%2E0%2E1", "UTF-8", "2013.0.1"},
        {"a%20b", "UTF-8", "a b"},
        {"A%26B%3DC", "UTF-8", "A&B=C"},
        {"x%9y", "UTF-8", "x\ty"},          // one digit: a tab, then a letter that is no hex digit
        {"%A7", "UTF-8", "\xC2\xA7"},       // an escape is a character U+00XX, not a code page byte
        {"%E9", "WINDOWS-1252", "\xC3\xA9"},
        {"caf\xE9", "WINDOWS-1252", "caf\xC3\xA9"},  // a letter the Windows host left as it was
        {"\x80", "WINDOWS-1252", "\xE2\x82\xAC"},
        {"\xC3\xA9t\xC3\xA9", "UTF-8", "\xC3\xA9t\xC3\xA9"},
        {"a\xFF" "b", "UTF-8", "a\xEF\xBF\xBD" "b"},  // not UTF-8: a replacement character
        {"100%", "UTF-8", "100%"},
        {"%G1", "UTF-8", "%G1"},
        {"", "UTF-8", ""},
    };
    for (const auto& c : cases) {
        std::string text;
        ASSERT_TRUE(DecodeReportText(c.raw, c.codePage, text)) << c.raw;
        EXPECT_EQ(text, c.text) << c.raw;
    }
    std::string text;
    EXPECT_FALSE(DecodeReportText("\xE9", "NO-SUCH-CODE-PAGE", text));
}

TEST(ServerRequestDecoder, ReadsARegularReportDirectAndThroughAProxy) {
    for (const std::string prefix : {"", "http://rl120.reports.example:80", "HTTP://host"}) {
        const DecodeResult result = Decode("GET", prefix + Target(Query()));
        ASSERT_EQ(result.rejection, Rejection::None) << prefix;
        const Report& r = result.report;
        EXPECT_EQ(r.kind, ReportKind::Regular);
        EXPECT_EQ(r.product, "120");
        EXPECT_EQ(r.version, "2013.0.1");
        EXPECT_EQ(r.machine, "ab12-0");
        EXPECT_EQ(r.licence, 1);
        EXPECT_EQ(r.components, "caf\xC3\xA9");
        EXPECT_EQ(r.os, "Linux OS 6.1.0.0 x86_64");
        EXPECT_EQ(r.usage, 7);
        EXPECT_FALSE(r.expired.has_value());
        EXPECT_EQ(r.rawQuery, Query());
    }
}

TEST(ServerRequestDecoder, TheCodePageFollowsTheSender) {
    const DecodeResult windows = Decode("GET", Target(Query("Windows%20OS%206%2E1", "&exp=1")));
    ASSERT_EQ(windows.rejection, Rejection::None);
    EXPECT_EQ(windows.report.expired, true);
    std::string query = Query("Windows%20OS%206%2E1");
    query.replace(query.find("caf%E9"), 6, "caf\xE9");
    EXPECT_EQ(Decode("GET", Target(query)).report.components, "caf\xC3\xA9");
}

TEST(ServerRequestDecoder, RefusesWhatIsNoReport) {
    std::string badDigest = Target(Query());
    badDigest.back() = badDigest.back() == '0' ? '1' : '0';
    const std::string block = EncodeBase64(Query());
    const struct {
        const char* name;
        std::string method;
        std::string target;
        std::string body;
        Rejection rejection;
    } cases[] = {
        {"another method", "PUT", Target(Query()), "", Rejection::Method},
        {"no query", "GET", "/index.html", "", Rejection::NoQuery},
        {"no digest", "GET", "/?" + block, "", Rejection::NoDigest},
        {"a changed digest", "GET", badDigest, "", Rejection::BadDigest},
        {"a digest in capitals", "GET", "/?" + block + "&z=" + std::string(40, 'A'), "", Rejection::BadDigest},
        {"a pair missing", "GET", Target("v=00003&pid=1"), "", Rejection::BadPairs},
        {"a pair repeated", "GET", Target(Query() + "&usage=8"), "", Rejection::BadPairs},
        {"exp repeated", "GET", Target(Query() + "&exp=1&exp=0"), "", Rejection::BadPairs},
        {"an empty machine", "GET", Target(Query().replace(Query().find("ab12-0"), 6, "")), "", Rejection::BadPairs},
        {"usage not a number", "GET", Target(Query().replace(Query().find("usage=7"), 7, "usage=7a")), "",
         Rejection::BadPairs},
        {"usage beyond 32 bits", "GET", Target(Query().replace(Query().find("usage=7"), 7, "usage=2147483648")),
         "", Rejection::BadPairs},
        {"exp neither 0 nor 1", "GET", Target(Query() + "&exp=2"), "", Rejection::BadPairs},
        {"a POST without a batch", "POST", Target(Query()), "", Rejection::BadBody},
        {"a batch cut short", "POST", Target(Query()), std::string("\x01\x00\x11\x00", 4), Rejection::BadBody},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decode(c.method, c.target, c.body).rejection, c.rejection) << c.name;
    }
    // A Base64 block that no encoding gives, signed as it is.
    EXPECT_EQ(Decode("GET", "/?" + block.substr(0, 5) + "&z=" + SigningText(std::string(kSigning)).DigestOf(block.substr(0, 5)))
                  .rejection,
              Rejection::BadBase64);
}

TEST(ServerRequestDecoder, ReadsEventsAndUiBatches) {
    std::string query = Query();
    query.replace(query.find("action=0&desc="), 14, "action=-5&desc=disk%20full");
    const DecodeResult event = Decode("GET", Target(query));
    ASSERT_EQ(event.rejection, Rejection::None);
    EXPECT_EQ(event.report.kind, ReportKind::Event);
    EXPECT_EQ(event.report.action, -5);
    EXPECT_EQ(event.report.description, "disk full");

    // Two actions: id 0x2345 at 1700000000123 ms, id 0xFFFF at 0.
    const std::string body("\x02\x00"
                           "\x45\x23\x7B\x68\xE5\xCF\x8B\x01\x00\x00"
                           "\xFF\xFF\x00\x00\x00\x00\x00\x00\x00\x00",
                           22);
    const DecodeResult batch = Decode("POST", Target(Query()), body);
    ASSERT_EQ(batch.rejection, Rejection::None);
    ASSERT_EQ(batch.report.kind, ReportKind::UiBatch);
    ASSERT_EQ(batch.report.uiActions.size(), 2u);
    EXPECT_EQ(batch.report.uiActions[0].actionId, 0x2345);
    EXPECT_EQ(batch.report.uiActions[0].epochMilliseconds, 1700000000123LL);
    EXPECT_EQ(batch.report.uiActions[1].actionId, 0xFFFF);

    std::vector<UiAction> actions;
    EXPECT_TRUE(DecodeUiBatch(std::string("\x00\x00", 2), actions));
    EXPECT_TRUE(actions.empty());
    std::string largest(kUiBatchMaxBytes, '\0');
    largest[0] = largest[1] = '\xFF';
    EXPECT_TRUE(DecodeUiBatch(largest, actions));
    EXPECT_EQ(actions.size(), 65535u);
    EXPECT_FALSE(DecodeUiBatch(largest + '\0', actions));
}

TEST(ServerSigningText, OnlyThirtyNinePrintableCharactersServe) {
    EXPECT_TRUE(SigningText(std::string(kSigning)).IsValid());
    EXPECT_FALSE(SigningText(std::string(38, 'a')).IsValid());
    EXPECT_FALSE(SigningText(std::string(40, 'a')).IsValid());
    EXPECT_FALSE(SigningText(std::string(38, 'a') + '\n').IsValid());
}

}  // namespace
}  // namespace qor::server
