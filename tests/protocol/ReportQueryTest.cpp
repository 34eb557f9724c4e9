#include <gtest/gtest.h>

#include "protocol/QueryEngine.h"
#include "protocol/ReportQuery.h"

namespace qor {
namespace {

using test::QueryEngine;
using test::Str;
using test::Wide;

struct QueryCase {
    const char* name;
    std::u16string marketingId;
    std::u16string lic;
    std::u16string components;
    int usage;
    int action;
    std::u16string description;
    // Everything after "marketing_id=".
    std::u16string tail;
};

const QueryCase kCases[] = {
    // A queued regular report: usage is the row's count.
    {"regular", u"mk 1", u"3", u"core%2Cpro", 7, 0, u"", u"mk%201&action=0&desc=&usage=7"},
    // Any other action sends usage 0.
    {"event ignores usage", u"mk 1", u"3", u"", 7, 5, u"disk%20full", u"mk%201&action=5&desc=disk%20full&usage=0"},
    {"negative action", u"mk 1", u"", u"", 0, -1, u"", u"mk%201&action=-1&desc=&usage=0"},
    {"empty marketing id", u"", u"", u"", 0, 0, u"", u"&action=0&desc=&usage=0"},
    {"largest values", u"mk 1", u"2147483647", u"", 2147483647, 0, u"", u"mk%201&action=0&desc=&usage=2147483647"},
};

class ReportQueryCases : public ::testing::TestWithParam<QueryCase> {};

TEST_P(ReportQueryCases, BuildsTheExactTwelvePairText) {
    const QueryCase& c = GetParam();
    QueryEngine q(c.marketingId);
    WideString query;
    ASSERT_EQ(0, BuildReportQuery(q.engine.Identity(), query, Wide(c.lic), Wide(c.components), c.usage, c.action,
                                  Wide(c.description)));
    std::u16string head = q.Head(c.lic, c.components, u"");
    EXPECT_EQ(head + c.tail, Str(query)) << test::Narrow(Str(query));
}

INSTANTIATE_TEST_SUITE_P(Reports, ReportQueryCases, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(*p) ? *p : '_';
    return name;
});

TEST(ReportQuery, KeysComeInTheirFixedOrder) {
    QueryEngine q;
    WideString query;
    ASSERT_EQ(0, BuildReportQuery(q.engine.Identity(), query, Wide(u"1"), Wide(u"c"), 0, 0, Wide(u"")));
    const std::u16string text = Str(query);
    const char16_t* keys[] = {u"v=",   u"&pid=",     u"&pv=",           u"&mid=",    u"&lic=",  u"&components=",
                              u"&os=", u"&model=PC", u"&marketing_id=", u"&action=", u"&desc=", u"&usage="};
    std::size_t at = 0;
    for (const char16_t* key : keys) {
        const std::size_t found = text.find(key, at);
        ASSERT_NE(std::u16string::npos, found) << test::Narrow(key);
        at = found + 1;
    }
    EXPECT_EQ(0u, text.find(u"v=00003&"));
}

TEST(ReportQuery, MachineIdPartsAreJoinedByOneHyphenUnencoded) {
    QueryEngine q;
    ASSERT_EQ(0, q.engine.SetMachineIdParts(Wide(u"A-B"), Wide(u"0")));
    WideString query;
    ASSERT_EQ(0, BuildReportQuery(q.engine.Identity(), query, Wide(u""), Wide(u""), 0, 0, Wide(u"")));
    EXPECT_NE(std::u16string::npos, Str(query).find(u"&mid=A-B-0&lic=&"));
    EXPECT_EQ(u"A-B-0", Str(q.engine.MachineId()));
}

TEST(ReportQuery, OsTextIsTheEnginesEncodedDescription) {
    QueryEngine q;
    // Percent-encoded at initialisation: no readable space or full stop.
    const std::u16string os = Str(q.engine.OsText());
    ASSERT_FALSE(os.empty());
    EXPECT_EQ(std::u16string::npos, os.find(u' '));
    EXPECT_EQ(std::u16string::npos, os.find(u'.'));
    EXPECT_NE(std::u16string::npos, os.find(u"%20OS%20"));
}

}  // namespace
}  // namespace qor
