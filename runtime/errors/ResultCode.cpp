#include "runtime/errors/ResultCode.h"

#include "runtime/errors/QorException.h"

namespace qor {
namespace {

struct Win32Mapping {
    std::uint32_t error;
    std::uint16_t code;
};

// First match wins; two errors share a code with an earlier row on purpose.
constexpr Win32Mapping kWin32Table[] = {
    {2, 0x003D},   {3, 0x003E},     {6, 0x003F},   {4306, 0x0040}, {4307, 0x0041}, {30, 0x0042}, {29, 0x0043},
    {122, 0x0044}, {13, 0x0045},    {18, 0x0046},  {52, 0x0047},   {1630, 0x0048}, {24, 0x0049}, {23, 0x004A},
    {123, 0x004B}, {4312, 0x004C},  {487, 0x004D}, {12, 0x004E},   {183, 0x004F},  {87, 0x0002}, {131, 0x0051},
    {998, 0x0052}, {14, 0x0001},    {32, 0x0053},  {50, 0x0054},   {4317, 0x0055}, {1, 0x0056},  {995, 0x0057},
    {5, 0x0058},   {10061, 0x0190}, {126, 0x003E}, {80, 0x004F},
};
static_assert(sizeof(kWin32Table) / sizeof(kWin32Table[0]) == 32, "the mapping table has 32 rows");

}  // namespace

std::uint16_t LibraryCodeForWin32Error(std::uint32_t error) {
    for (const auto& row : kWin32Table) {
        if (row.error == error) return row.code;
    }
    return 0;
}

ResultCode ResultFromWin32Error(std::uint32_t error, Severity severity) {
    const std::uint32_t sev = (static_cast<std::uint32_t>(severity) & 3u) << 30;
    if (std::uint16_t code = LibraryCodeForWin32Error(error)) {
        return MakeResult(sev | 0x20010000u | code);
    }
    return MakeResult(sev | 0x00070000u | (error & 0xFFFFu));
}

ResultCode ResultFromLastError(std::uint32_t error) {
    if (error == 0) return 0;
    return ResultFromWin32Error(error, Severity::Error);
}

ResultCode ResultFromNtStatus(std::uint32_t status) {
    if (status == 0) return 0;
    if (status == 0x80000005u) return rc::kInsufficientBuffer;
    std::uint32_t severity = status >> 30;
    if (severity == 0) severity = 1;
    // STATUS_OBJECT_NAME_EXISTS means "already exists" to every caller; some
    // systems' tables answer the rarer ERROR_OBJECT_NAME_EXISTS for it.
    const std::uint32_t error = status == 0x40000000u ? 183u : NtStatusToWin32Error(status);
    return ResultFromWin32Error(error, static_cast<Severity>(severity));
}

ResultCode ResultFromWaitStatus(std::uint32_t status) {
    switch (status) {
        case 0:
            return 0;
        case 0x80:
            return rc::kMutexAbandoned;
        case 0x102:
            return rc::kWaitTimeout;
        default:
            return ResultFromNtStatus(status);
    }
}

void ThrowResult(ResultCode code) { throw QorException(code); }

}  // namespace qor
