#include <gtest/gtest.h>

#include "runtime/errors/AssertFailed.h"
#include "runtime/errors/QorException.h"
#include "runtime/errors/ResultCode.h"

namespace qor {
namespace {

struct ConversionCase {
    const char* what;
    ResultCode actual;
    std::uint32_t expected;
};

TEST(ResultCode, ConversionsGiveTheDocumentedCodes) {
    const ConversionCase cases[] = {
        {"buffer overflow status is its own code", ResultFromNtStatus(0x80000005u), 0xE0010044u},
        {"object name exists is a success", ResultFromNtStatus(0x40000000u), 0x6001004Fu},
        {"zero status", ResultFromNtStatus(0), 0},
        {"access denied status", ResultFromNtStatus(0xC0000022u), 0xE0010058u},
        {"last error 14 is out of memory", ResultFromLastError(14), 0xE0010001u},
        {"module not found shares path not found", ResultFromLastError(126), 0xE001003Eu},
        {"file exists shares already exists", ResultFromLastError(80), 0xE001004Fu},
        {"unknown WinINet error keeps facility 7", ResultFromLastError(12029), 0xC0072EFDu},
        {"last error 0", ResultFromLastError(0), 0},
        {"informational file not found", ResultFromWin32Error(2, Severity::Informational), 0x6001003Du},
        {"warning file not found", ResultFromWin32Error(2, Severity::Warning), 0xA001003Du},
        {"informational unknown error", ResultFromWin32Error(12029, Severity::Informational), 0x40072EFDu},
        {"warning unknown error", ResultFromWin32Error(12029, Severity::Warning), 0x80072EFDu},
        {"wait success", ResultFromWaitStatus(0), 0},
        {"abandoned mutex", ResultFromWaitStatus(0x80), 0x60010003u},
        {"wait time-out", ResultFromWaitStatus(0x102), 0xA0010004u},
        {"wait with access denied", ResultFromWaitStatus(0xC0000022u), 0xE0010058u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(c.actual), c.expected) << c.what;
    }
}

TEST(ResultCode, StatusWithoutSeverityBitsIsInformational) {
    // STATUS_TIMEOUT as a plain status: severity 1, so not a failure.
    ResultCode r = ResultFromNtStatus(0x00000102u);
    EXPECT_GE(r, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(r) >> 30, 1u);
}

TEST(ResultCode, TimeoutWarningCountsAsFailureForTheSignTest) {
    EXPECT_LT(ResultFromWaitStatus(0x102), 0);
    EXPECT_GE(ResultFromWaitStatus(0x80), 0);
}

TEST(ResultCode, EveryMappingRowGivesItsLibraryCode) {
    struct Row {
        std::uint32_t error;
        std::uint16_t code;
    };
    const Row rows[] = {
        {2, 0x3D},   {3, 0x3E},    {6, 0x3F},   {4306, 0x40}, {4307, 0x41}, {30, 0x42},     {29, 0x43},  {122, 0x44},
        {13, 0x45},  {18, 0x46},   {52, 0x47},  {1630, 0x48}, {24, 0x49},   {23, 0x4A},     {123, 0x4B}, {4312, 0x4C},
        {487, 0x4D}, {12, 0x4E},   {183, 0x4F}, {87, 0x02},   {131, 0x51},  {998, 0x52},    {14, 0x01},  {32, 0x53},
        {50, 0x54},  {4317, 0x55}, {1, 0x56},   {995, 0x57},  {5, 0x58},    {10061, 0x190}, {126, 0x3E}, {80, 0x4F},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(static_cast<std::uint32_t>(ResultFromLastError(row.error)), 0xE0010000u | row.code)
            << "Win32 error " << row.error;
    }
}

TEST(QorException, ThrowOnFailureThrowsOnlyNegativeResults) {
    EXPECT_NO_THROW(ThrowOnFailure(0));
    EXPECT_NO_THROW(ThrowOnFailure(rc::kObjectExisted));
    try {
        ThrowOnFailure(rc::kInvalidData);
        FAIL() << "no exception";
    } catch (const QorException& e) {
        EXPECT_EQ(e.Code(), rc::kInvalidData);
    }
}

TEST(QorException, CatchResultTurnsExceptionsIntoCodes) {
    EXPECT_EQ(CatchResult([]() -> ResultCode { throw QorException(rc::kPathNotFound); }), rc::kPathNotFound);
    EXPECT_EQ(CatchResult([]() -> ResultCode { throw 42; }), rc::kUnexpectedException);
    EXPECT_EQ(CatchResult([]() -> ResultCode { return 7; }), 7);
}

TEST(AssertFailedDeathTest, EndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(AssertFailed(), "");
}

}  // namespace
}  // namespace qor
