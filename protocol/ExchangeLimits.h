// The bounds of one exchange with the reporting server, so that nothing a
// broken or hostile server (or proxy) does can stretch it: time limits for
// each step and for the whole exchange, and caps on what the answer may
// hold in memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qor {

struct ExchangeLimits {
    // Until the connection to the server or proxy stands.
    std::uint32_t connectMilliseconds = 30000;
    // For one send of the request, and for the wait for any next byte of the
    // answer.
    std::uint32_t sendMilliseconds = 30000;
    std::uint32_t receiveMilliseconds = 30000;
    // The whole exchange, every redirect hop included: past it the exchange
    // ends as timed out, whatever the client is doing.
    std::uint32_t totalMilliseconds = 60000;
};

// All response headers of one answer together; more fails the request as too
// large. The body has its own cap (kAnswerLimitBytes).
constexpr std::size_t kHeaderLimitBytes = 64 * 1024;
// The longest Location header followed.
constexpr std::size_t kLocationLimitBytes = 8 * 1024;

using ExchangeClock = std::chrono::steady_clock;

// The time left until `deadline`, in milliseconds; 0 once it has passed.
inline std::uint32_t MillisecondsUntil(ExchangeClock::time_point deadline) noexcept {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ExchangeClock::now()).count();
    if (left <= 0) return 0;
    return left > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<std::uint32_t>(left);
}

// The smaller of a step's own limit and the time left.
inline std::uint32_t StepLimit(std::uint32_t limit, ExchangeClock::time_point deadline) noexcept {
    const std::uint32_t left = MillisecondsUntil(deadline);
    return left < limit ? left : limit;
}

}  // namespace qor
