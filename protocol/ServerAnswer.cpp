#include "protocol/ServerAnswer.h"

#include <cstring>

#include "state/StateStore.h"

namespace qor {

int ParseHttpStatusText(const unsigned char* text, std::uint32_t length) noexcept {
    signed char d[3];
    if (length == 6) {
        // UTF-16 digits; on a big-endian layout the digit sits in the odd byte.
        const int first = text[0] == 0 ? 1 : 0;
        for (int i = 0; i < 3; ++i) d[i] = static_cast<signed char>(text[first + 2 * i]);
    } else if (length == 3) {
        for (int i = 0; i < 3; ++i) d[i] = static_cast<signed char>(text[i]);
    } else {
        return 0;
    }
    return 100 * (d[0] - '0') + 10 * (d[1] - '0') + (d[2] - '0');
}

bool ParseScheduleValue(const char* answer, std::size_t length, const char* key, std::int32_t* value) noexcept {
    const std::size_t keyLength = std::strlen(key);
    if (keyLength == 0 || length < keyLength) return false;
    std::size_t at = 0;
    for (;; ++at) {
        if (at + keyLength > length) return false;
        if (std::memcmp(answer + at, key, keyLength) == 0) break;
    }
    std::int32_t number = 0;
    for (std::size_t i = at + keyLength; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(answer[i]);
        if (c < '0' || c > '9') break;
        const std::int32_t digit = c - '0';
        if (number > (0x7FFFFFFF - digit) / 10) break;
        number = number * 10 + digit;
    }
    *value = number;
    return true;
}

ResultCode AnswerText::Append(const void* piece, std::size_t length) noexcept {
    if (length > kAnswerLimitBytes - bytes_.Length()) {
        bytes_.Release();
        return rc::kAnswerReadFailed;
    }
    return bytes_.Append(static_cast<const char*>(piece), length);
}

ResultCode ParseScheduleAnswer(const ByteString& answer, ScheduleAnswer& values) noexcept {
    ScheduleAnswer read;
    if (!ParseScheduleValue(answer.Text(), answer.Length(), "NextCall=", &read.nextCall)) return rc::kNoNextCall;
    read.hasNextUiCall = ParseScheduleValue(answer.Text(), answer.Length(), "NextUICall=", &read.nextUiCall);
    values = read;
    return 0;
}

ResultCode ApplyScheduleAnswer(StateStore& store, const ByteString& answer) noexcept {
    ScheduleAnswer values;
    const ResultCode r = ParseScheduleAnswer(answer, values);
    if (r < 0) return r;
    return ApplyScheduleAnswer(store, values, store.Clock());
}

}  // namespace qor
