// The schedule policy: which values a product and version get, and which
// files are refused.
#include <gtest/gtest.h>

#include "server/policy/SchedulePolicy.h"

namespace qor::server {
namespace {

TEST(ServerSchedulePolicy, VersionOverridesProductOverridesDefault) {
    SchedulePolicy policy;
    std::string error;
    ASSERT_TRUE(SchedulePolicy::Parse(R"({
        "default": {"next_call": 43200},
        "products": {
          "120": {"next_call": 7200, "next_ui_call": 1800,
                  "versions": {"2.0.1": {"next_ui_call": "off"}, "3.0": {"next_ui_call": null}}},
          "15": {"next_ui_call": 864000}
        },
        "windows_code_page": "WINDOWS-1251"})",
                                      policy, error))
        << error;
    EXPECT_EQ(policy.Answer("999", "1"), "NextCall=43200\r\nNextUICall=3600");
    EXPECT_EQ(policy.Answer("120", "1.0"), "NextCall=7200\r\nNextUICall=1800");
    EXPECT_EQ(policy.Answer("120", "2.0.1"), "NextCall=7200\r\nNextUICall=864001");
    EXPECT_EQ(policy.Answer("120", "3.0"), "NextCall=7200");
    EXPECT_EQ(policy.Answer("15", "1"), "NextCall=43200\r\nNextUICall=864000");
    EXPECT_EQ(policy.WindowsCodePage(), "WINDOWS-1251");
    EXPECT_EQ(SchedulePolicy().Answer("1", "1"), "NextCall=86400\r\nNextUICall=3600");
}

TEST(ServerSchedulePolicy, RefusesAnUnusableFile) {
    const char* const files[] = {
        "",
        "[1]",
        R"({"default": {"next_call": -1}})",
        R"({"default": {"next_call": 2147483648}})",
        R"({"default": {"next_call": "soon"}})",
        R"({"default": {"next_ui_call": "on"}})",
        R"({"products": [1]})",
        R"({"products": {"1": {"versions": 3}}})",
        R"({"windows_code_page": ""})",
    };
    for (const char* file : files) {
        SchedulePolicy policy;
        std::string error;
        EXPECT_FALSE(SchedulePolicy::Parse(file, policy, error)) << file;
        EXPECT_FALSE(error.empty()) << file;
    }
}

}  // namespace
}  // namespace qor::server
