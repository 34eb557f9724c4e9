// Result codes: one signed 32-bit outcome for every operation; negative is
// failure. A caller tests the sign and passes a failure up as it came:
//
//   ResultCode r = Step();
//   if (r < 0) return r;
#pragma once

#include <cstdint>

namespace qor {

using ResultCode = std::int32_t;

constexpr ResultCode MakeResult(std::uint32_t value) { return static_cast<ResultCode>(value); }

// The library's own codes (facility 1). Names follow the meaning they carry.
namespace rc {
constexpr ResultCode kOk = 0;
constexpr ResultCode kOutOfMemory = MakeResult(0xE0010001);  // also: no engine, malformed content
constexpr ResultCode kNoEngine = MakeResult(0xE0010001);
constexpr ResultCode kMalformedContent = MakeResult(0xE0010001);  // the XML parser rejected the content
constexpr ResultCode kInvalidParameter = MakeResult(0xE0010002);  // also: engine exists
constexpr ResultCode kEngineExists = MakeResult(0xE0010002);
constexpr ResultCode kEngineCreateFailed = MakeResult(0xE0010003);
constexpr ResultCode kUnexpectedException = MakeResult(0xE0010004);
constexpr ResultCode kWaitTimeout = MakeResult(0xA0010004);
constexpr ResultCode kMutexAbandoned = MakeResult(0x60010003);
constexpr ResultCode kHttpStatus = MakeResult(0xE0010005);
constexpr ResultCode kNoNextCall = MakeResult(0xE0010006);
constexpr ResultCode kAnswerReadFailed = MakeResult(0xE0010007);
constexpr ResultCode kBufferTooSmall = MakeResult(0xE0010008);
constexpr ResultCode kUiReportingOff = MakeResult(0x60010009);
constexpr ResultCode kThreadStillRunning = MakeResult(0xA001000A);
constexpr ResultCode kValueTooLarge = MakeResult(0xE001000B);
constexpr ResultCode kNotFound = MakeResult(0xE0010013);
constexpr ResultCode kWrongValueType = MakeResult(0xE0010014);
constexpr ResultCode kSystemValueMissing = MakeResult(0xE0010020);
constexpr ResultCode kReplaced = MakeResult(0x60010021);
constexpr ResultCode kFileNotFound = MakeResult(0xE001003D);
constexpr ResultCode kPathNotFound = MakeResult(0xE001003E);
constexpr ResultCode kNotAvailable = MakeResult(0xE001003C);
constexpr ResultCode kInvalidHandle = MakeResult(0xE001003F);
constexpr ResultCode kWriteFault = MakeResult(0xE0010043);  // a stream took fewer bytes than it was given
constexpr ResultCode kInsufficientBuffer = MakeResult(0xE0010044);
constexpr ResultCode kInvalidData = MakeResult(0xE0010045);
constexpr ResultCode kCrc = MakeResult(0xE001004A);
constexpr ResultCode kInvalidName = MakeResult(0xE001004B);
constexpr ResultCode kObjectNotFound = MakeResult(0xE001004C);
constexpr ResultCode kAlreadyExists = MakeResult(0xE001004F);
constexpr ResultCode kNegativeSeek = MakeResult(0xE0010051);
constexpr ResultCode kSharingViolation = MakeResult(0xE0010053);
constexpr ResultCode kNotSupported = MakeResult(0xE0010054);
constexpr ResultCode kAccessDenied = MakeResult(0xE0010058);  // also: state file not written
constexpr ResultCode kStateNotWritten = MakeResult(0xE0010058);
constexpr ResultCode kTimeNotConvertible = MakeResult(0xE0010064);
constexpr ResultCode kEnvironmentEmpty = MakeResult(0x6001006A);
constexpr ResultCode kObjectAbsentAccepted = MakeResult(0x6001004C);
constexpr ResultCode kObjectExisted = MakeResult(0x6001004F);
constexpr ResultCode kNoAccessList = MakeResult(0x60010054);
constexpr ResultCode kNotPrepared = MakeResult(0xE0010078);
constexpr ResultCode kThreadRunning = MakeResult(0xE001008C);
constexpr ResultCode kNoTerminator = MakeResult(0xE0010101);
constexpr ResultCode kUpcaseTooLong = MakeResult(0xE0010049);
constexpr ResultCode kWrongValueSize = MakeResult(0xE0010049);  // a registry value not of 32 bits
constexpr ResultCode kCannotGrow = MakeResult(0xE0010181);
constexpr ResultCode kPositionTooLarge = MakeResult(0xE0010186);
constexpr ResultCode kEncodingMismatch = MakeResult(0x60010188);
constexpr ResultCode kEndOfData = MakeResult(0xE001018B);
constexpr ResultCode kPartialRead = MakeResult(0x6001018B);
constexpr ResultCode kCheckTextMismatch = MakeResult(0xE0019408);
// A file the library opens is refused: its last component is a symbolic link
// or reparse point (also a dangling one), or it is no regular file.
constexpr ResultCode kLinkRefused = MakeResult(0xE0010200);
constexpr ResultCode kNotRegularFile = MakeResult(0xE0010201);
// Initialisation failures that name their step, and the row queue's cap.
constexpr ResultCode kMachineIdUnavailable = MakeResult(0xE0010210);  // no identifier in the machine's or the user's stores
constexpr ResultCode kEngineLockFailed = MakeResult(0xE0010211);      // the state file's cross-process lock
constexpr ResultCode kStateFolderMissing = MakeResult(0xE0010212);    // the state file's folder does not exist
constexpr ResultCode kRowQueueFull = MakeResult(0xE0010213);          // a new distinct row beyond the queue's cap
// The proxy refused the request (407): the reporting server was not reached.
constexpr ResultCode kProxyRefused = MakeResult(0xE0010220);
}  // namespace rc

// Severity values for ResultFromWin32Error.
enum class Severity : std::uint32_t { Success = 0, Informational = 1, Warning = 2, Error = 3 };

// Win32 error number to result: the mapping table gives the library code,
// anything else is carried in facility 7.
ResultCode ResultFromWin32Error(std::uint32_t error, Severity severity);
inline ResultCode ResultFromWin32Error(std::uint32_t error, std::uint32_t severity) {
    return ResultFromWin32Error(error, static_cast<Severity>(severity & 3u));
}
// 0 gives 0; otherwise an error-severity result.
ResultCode ResultFromLastError(std::uint32_t error);
// NTSTATUS to result (the platform supplies the status-to-error conversion).
ResultCode ResultFromNtStatus(std::uint32_t status);
// Waits on kernel objects: abandoned mutex and time-out get their own codes.
ResultCode ResultFromWaitStatus(std::uint32_t status);
// The system's NTSTATUS to Win32 error conversion (RtlNtStatusToDosError on Windows).
std::uint32_t NtStatusToWin32Error(std::uint32_t status);
// POSIX backend only: errno to result, through the Win32 error of the same
// meaning; unknown values give ERROR_GEN_FAILURE (31).
ResultCode ResultFromErrno(int error);
std::uint32_t Win32ErrorFromErrno(int error);

// Looks the Win32 error up in the mapping table; returns 0 when it is not there.
std::uint16_t LibraryCodeForWin32Error(std::uint32_t error);

}  // namespace qor
