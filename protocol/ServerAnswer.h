// The server's answer: its body, read piece by piece up to a cap, and the
// schedule it sets. One parser for every client, so that an answer reads the
// same on every platform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"
#include "state/Schedule.h"

namespace qor {

class StateStore;

// The size of one read of the answer body.
constexpr std::size_t kAnswerPieceBytes = 4096;
// The longest answer accepted. The answer is outside input held in memory; a
// longer one is a failed read (rc::kAnswerReadFailed), so that a broken or
// hostile server cannot exhaust the host's memory.
constexpr std::size_t kAnswerLimitBytes = 1024 * 1024;

// A status code from its text: `length` bytes of UTF-16 (6: three
// characters) or of 8-bit text (3). The three digits are
// read as signed 8-bit characters without further check; any other length
// gives 0.
int ParseHttpStatusText(const unsigned char* text, std::uint32_t length) noexcept;

// The number after the first occurrence of `key` (compared byte for byte):
// the longest run of ASCII digits, consumed while the value stays at most
// 2 147 483 647; no digits read as 0. False when the key is absent.
bool ParseScheduleValue(const char* answer, std::size_t length, const char* key, std::int32_t* value) noexcept;

// The answer body as it is read, piece by piece, up to kAnswerLimitBytes.
class AnswerText {
public:
    // rc::kAnswerReadFailed when the answer grows beyond the limit (nothing is
    // kept then); rc::kOutOfMemory when memory runs out.
    ResultCode Append(const void* piece, std::size_t length) noexcept;
    const ByteString& Bytes() const noexcept { return bytes_; }

private:
    ByteString bytes_;
};

// The schedule values of an answer read to its end; rc::kNoNextCall (and
// `values` unchanged) without "NextCall=".
ResultCode ParseScheduleAnswer(const ByteString& answer, ScheduleAnswer& values) noexcept;

// Applies an answer read to its end to the schedule, on the store's clock: DELAY from "NextCall="
// (at least one hour) and NEXT_CONNECTION = now + DELAY; with "NextUICall="
// also the UI delay (above ten days switches UI actions off) and
// NEXT_UI_CONNECTION = now + UI_DELAY. Without "NextCall=" rc::kNoNextCall and
// nothing changes; a failure to read the clock is returned.
ResultCode ApplyScheduleAnswer(StateStore& store, const ByteString& answer) noexcept;

}  // namespace qor
