#include "runtime/native/SystemSnapshot.h"

#include <atomic>

namespace qor {
namespace {
SystemInfoRecord g_info;
// 0 empty, 1 being filled, 2 filled. Start-up runs before any other code of
// the library, so the record is complete before anyone reads it.
std::atomic<int> g_fillState{0};
}  // namespace

const SystemInfoRecord& GetSystemInfo() noexcept { return g_info; }

ResultCode FillSystemInfo() noexcept {
    int seen = 0;
    if (!g_fillState.compare_exchange_strong(seen, 1, std::memory_order_acq_rel)) return 0;
    SystemInfoRecord record;
    const ResultCode r = ReadSystemSnapshot(record);
    if (r < 0) {
        g_fillState.store(0, std::memory_order_release);
        return r;
    }
    record.revision = 0;
    record.initialised = 0;
    g_info = record;
    g_info.initialised = 1;
    g_fillState.store(2, std::memory_order_release);
    return 0;
}

ProcessorClass GetProcessorClass() noexcept {
    const SystemInfoRecord& info = GetSystemInfo();
    if (info.processorClassKnown != 1 || info.processorClass < 1 || info.processorClass > 3) return ProcessorClass::X86;
    return static_cast<ProcessorClass>(info.processorClass);
}

bool Is64BitSystem() noexcept { return GetProcessorClass() != ProcessorClass::X86; }

ProcessorClass ProcessorClassFromArchitecture(std::uint16_t architecture) noexcept {
    switch (architecture) {
        case 9:
            return ProcessorClass::X64;
        case 6:
            return ProcessorClass::Itanium;
        default:
            return ProcessorClass::X86;
    }
}

}  // namespace qor
