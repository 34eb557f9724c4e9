// The trace's one sink: a file opened for appending, or the debugger. The
// sink is set up and torn down only while no other thread traces (at
// initialisation and destroy, under the export lock); lines come from the
// host's threads and the worker at the same time, so the write itself is
// guarded by a short lock of its own.
#include "runtime/trace/Trace.h"

#include <cstdarg>

#include "runtime/environment/Environment.h"
#include "runtime/format/Formatter.h"
#include "runtime/sync/Clock.h"
#include "runtime/sync/SpinLock.h"
#include "runtime/trace/TraceSystem.h"

namespace qor {

namespace trace_detail {
std::atomic<bool> g_traceOn{false};
}

namespace {

enum class Sink { None, File, Debugger };

Sink g_sink = Sink::None;
TraceFile* g_file = nullptr;
SpinLock g_writeLock;

// "2026-01-31T12:00:00.1234567Z pid=12 tid=34 " followed by the line.
ResultCode BuildLine(const WideChar* format, va_list args, WideString& line) noexcept {
    WideString message;
    ResultCode r = FormatToWideString(format, args, message);
    if (r < 0) return r;
    r = FormatWide(line, u"%sZ pid=%u tid=%u ", TraceMoment(GetSystemTimeNow()).text,
                   static_cast<unsigned>(TraceProcessId()), static_cast<unsigned>(TraceThreadId()));
    if (r < 0) return r;
    // Texts from the host may hold line ends or other control characters.
    for (std::size_t i = 0; i < message.Length(); ++i) {
        const WideChar c = message.Text()[i];
        if (c >= 0x20 && c != 0x7F) {
            r = line.AppendUnit(c);
            if (r < 0) return r;
            continue;
        }
        WideString escaped;
        r = FormatWide(escaped, u"\\x%02X", static_cast<unsigned>(c));
        if (r < 0) return r;
        r = line.Append(escaped);
        if (r < 0) return r;
    }
    return line.AppendUnit(u'\n');
}

void DropTrace() noexcept { trace_detail::g_traceOn.store(false, std::memory_order_relaxed); }

void WriteLine(const WideString& line) noexcept {
    if (g_sink == Sink::Debugger) {
        WriteToDebugger(line.Text());
        return;
    }
    ByteString bytes;
    if (WideToBytes(line.Text(), line.Length(), TextEncoding::Utf8, bytes) < 0) return;
    SpinLockGuard guard(g_writeLock);
    if (!TraceIsOn()) return;
    // A file that refuses a line is not tried again.
    if (!g_file->Append(bytes.Text(), static_cast<std::uint32_t>(bytes.Length()))) DropTrace();
}

}  // namespace

void StartTraceFromEnvironment() noexcept {
    StopTrace();
    WideString setting;
    if (ReadEnvironmentVariable(kTraceVariable, setting) < 0 || setting.Length() == 0) return;
    StartTrace(setting.Text());
}

void StartTrace(const WideChar* setting) noexcept {
    StopTrace();
    if (setting == nullptr || setting[0] == 0) return;
    if (NamesDebuggerOutput(setting)) {
        g_sink = Sink::Debugger;
        trace_detail::g_traceOn.store(true, std::memory_order_release);
        return;
    }
    try {
        g_file = new TraceFile;
    } catch (...) {
        return;
    }
    if (g_file->Open(setting) < 0) {
        delete g_file;
        g_file = nullptr;
        return;
    }
    g_sink = Sink::File;
    trace_detail::g_traceOn.store(true, std::memory_order_release);
}

void StopTrace() noexcept {
    DropTrace();
    g_sink = Sink::None;
    delete g_file;
    g_file = nullptr;
}

void WriteTraceLine(const WideChar* format, ...) noexcept {
    if (!TraceIsOn()) return;
    va_list args;
    va_start(args, format);
    WideString line;
    const ResultCode r = BuildLine(format, args, line);
    va_end(args);
    if (r >= 0) WriteLine(line);
}

}  // namespace qor
