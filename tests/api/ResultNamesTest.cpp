// ReportLibraryResults.h over every code of the README's result table: each
// code has the name the table gives it, that name is the header's macro with
// that value, and a text of its own. The table is read at configure time into
// ResultTable.inc, one {macro, value, "name"} entry per row.
#include "api/ReportLibraryResults.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>

#include "tests/api/ResultNamesC.h"

namespace {

struct TableRow {
    QorRLResult macroValue;  // the header macro the row names
    std::uint32_t tableValue;
    const char* name;
};

const TableRow kReadmeTable[] = {
#include "ResultTable.inc"
};

TEST(ResultNames, EveryCodeOfTheReadmeTableHasItsNameAndAText) {
    ASSERT_GE(std::size(kReadmeTable), 60u);
    std::set<std::string> texts;
    for (const TableRow& row : kReadmeTable) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(static_cast<std::uint32_t>(row.macroValue), row.tableValue) << "the header's value differs";
        const QorRLResult code = static_cast<QorRLResult>(row.tableValue);
        const char* name = QorRLResultName(code);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, row.name);
        const char* text = QorRLResultText(code);
        EXPECT_TRUE(texts.insert(text).second) << "text shared with another code: " << text;
        // The C compilation of the helper answers the same.
        EXPECT_STREQ(ResultNameFromC(code), row.name);
        EXPECT_STREQ(ResultTextFromC(code), text);
    }
}

TEST(ResultNames, SystemErrorsWithoutANameAndUnknownCodes) {
    const QorRLResult unnamedSystemError = QORRL_E_SYSTEM(12111);
    EXPECT_EQ(static_cast<std::uint32_t>(unnamedSystemError), 0xC0072F4Fu);
    EXPECT_TRUE(QORRL_IS_SYSTEM_ERROR(unnamedSystemError));
    EXPECT_EQ(QORRL_SYSTEM_ERROR_NUMBER(unnamedSystemError), 12111u);
    EXPECT_STREQ(QorRLResultName(unnamedSystemError), "QORRL_E_SYSTEM");
    EXPECT_STREQ(QorRLResultName(QORRL_E_SYSTEM(12029)), "QORRL_E_NET_CANNOT_CONNECT");
    EXPECT_FALSE(QORRL_IS_SYSTEM_ERROR(QORRL_E_CANNOT_WRITE));

    EXPECT_EQ(QorRLResultName(static_cast<QorRLResult>(0xE00100FFu)), nullptr);
    EXPECT_STREQ(QorRLResultText(static_cast<QorRLResult>(0xE00100FFu)), "an unknown failure");
    EXPECT_STREQ(QorRLResultText(0x60010077), "an unknown success");
}

TEST(ResultNames, DeprecatedNamesAreTheCodesOfTheirNewNames) {
    EXPECT_EQ(QORRL_E_NO_ENGINE, QORRL_E_NO_ENGINE_OR_NO_MEMORY);
    EXPECT_EQ(QORRL_E_ENGINE_EXISTS, QORRL_E_INVALID_CALL);
    EXPECT_EQ(QORRL_E_STATE_NOT_WRITTEN, QORRL_E_CANNOT_WRITE);
}

TEST(ResultNames, TextLiteralsHaveTheInterfaceType) {
    // u"..." in C++ (char16_t) and C (uint16_t) on Linux, L"..." on Windows.
    static_assert(std::is_same_v<std::remove_cv_t<std::remove_extent_t<std::remove_reference_t<decltype(QORRL_TEXT("a"))>>>,
                                 QorRLChar>);
    static_assert(sizeof(QorRLChar) == 2);
    const QorRLChar* fromC = WideLiteralFromC();
    const QorRLChar* fromCpp = QORRL_TEXT("core,viewer");
    EXPECT_EQ(std::memcmp(fromC, fromCpp, sizeof(QORRL_TEXT("core,viewer"))), 0);
}

}  // namespace
