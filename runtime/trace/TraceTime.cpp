// Moments and results as fixed-size texts, usable as %s arguments of a
// trace line without allocating anything.
#include "runtime/trace/Trace.h"

namespace qor {
namespace {

constexpr std::uint64_t kUnitsPerSecond = 10000000ull;
constexpr std::int64_t kDaysFrom1601To1970 = 134774;

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The proleptic Gregorian date of a day counted from 1970-01-01.
CivilDate DateFromDays(std::int64_t days) noexcept {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const unsigned month = shifted < 10 ? shifted + 3 : shifted - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// Writes `value` as exactly `digits` decimal digits.
WideChar* PutDigits(WideChar* out, std::uint64_t value, int digits) noexcept {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<WideChar>(u'0' + value % 10);
        value /= 10;
    }
    return out + digits;
}

}  // namespace

TraceMomentText TraceMoment(std::uint64_t units) noexcept {
    TraceMomentText result{};
    WideChar* out = result.text;
    if (units == ~0ull) {
        for (const WideChar* c = u"never"; *c != 0; ++c) *out++ = *c;
        return result;
    }
    const std::uint64_t seconds = units / kUnitsPerSecond;
    const std::uint64_t secondOfDay = seconds % 86400;
    const CivilDate date = DateFromDays(static_cast<std::int64_t>(seconds / 86400) - kDaysFrom1601To1970);
    out = PutDigits(out, static_cast<std::uint64_t>(date.year), 4);
    *out++ = u'-';
    out = PutDigits(out, date.month, 2);
    *out++ = u'-';
    out = PutDigits(out, date.day, 2);
    *out++ = u'T';
    out = PutDigits(out, secondOfDay / 3600, 2);
    *out++ = u':';
    out = PutDigits(out, secondOfDay / 60 % 60, 2);
    *out++ = u':';
    out = PutDigits(out, secondOfDay % 60, 2);
    *out++ = u'.';
    PutDigits(out, units % kUnitsPerSecond, 7);
    return result;
}

TraceResultText TraceResult(std::int32_t result) noexcept {
    TraceResultText text{};
    text.text[0] = u'0';
    text.text[1] = u'x';
    const std::uint32_t value = static_cast<std::uint32_t>(result);
    for (int i = 0; i < 8; ++i) {
        const unsigned nibble = (value >> (28 - 4 * i)) & 0xF;
        text.text[2 + i] = static_cast<WideChar>(nibble < 10 ? u'0' + nibble : u'A' + nibble - 10);
    }
    return text;
}

}  // namespace qor
