// An opt-in trace of what the library does, for the developers of a host
// product: one line per event, each with its UTC time, process id and
// thread id. It is off unless QORRL_TRACE names a file (appended to) or, on
// Windows, holds "debug" (the debugger's output). While it is off a trace
// point costs one atomic read and allocates nothing.
//
// Tracing never changes a result: a trace file that cannot be opened or
// written is dropped silently at the first failure. Each line reaches the
// file with one write call, so processes tracing into one file never
// interleave within a line. Callers never pass secrets (signing text,
// storage key, proxy password, digest input) to a trace point.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/strings/WideString.h"

namespace qor {

// The environment variable that switches the trace on.
inline constexpr const WideChar* kTraceVariable = u"QORRL_TRACE";

namespace trace_detail {
extern std::atomic<bool> g_traceOn;
}

inline bool TraceIsOn() noexcept { return trace_detail::g_traceOn.load(std::memory_order_acquire); }

// Reads QORRL_TRACE and starts the trace it names; an unset or empty
// variable leaves the trace off. A trace started before is stopped first.
// Called once per initialisation, while no other thread traces.
void StartTraceFromEnvironment() noexcept;
// The same with the setting given: "debug" (Windows only) or a file path.
void StartTrace(const WideChar* setting) noexcept;
// Closes the trace; called while no other thread traces.
void StopTrace() noexcept;

// Formats one line with the library's formatter (%s takes UTF-16 text) and
// writes it with its prefix. Control characters become \xNN, so a line
// stays one line whatever the host passed.
void WriteTraceLine(const WideChar* format, ...) noexcept;

// A moment (100-nanosecond units since 1601) as text for a trace line:
// "YYYY-MM-DDThh:mm:ss.fffffff", or "never" for all ones.
struct TraceMomentText {
    WideChar text[32];
};
TraceMomentText TraceMoment(std::uint64_t units) noexcept;

// A result code as "0x" and eight hexadecimal digits.
struct TraceResultText {
    WideChar text[12];
};
TraceResultText TraceResult(std::int32_t result) noexcept;

}  // namespace qor

// One trace point: the arguments are evaluated only while the trace is on.
#define QOR_TRACE(...)                                                                                                 \
    do {                                                                                                               \
        if (::qor::TraceIsOn()) ::qor::WriteTraceLine(__VA_ARGS__);                                                    \
    } while (false)
