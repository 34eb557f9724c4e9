#include "runtime/native/NativeEntryPoints.h"

#include <atomic>

#include "runtime/native/NativeEntryPoints_win.h"
#include "runtime/native/NativeLoader_win.h"
#include "runtime/native/NativeSync_win.h"

namespace qor {
namespace {

NtdllEntryTable g_ntdll{};
Kernel32EntryTable g_kernel32{};
std::atomic<int> g_state{0};  // 0 not looked up, 1 being looked up, 2 done
NTSTATUS g_status = 0;        // the outcome of loading ntdll

template <typename Pointer>
void Lookup(void* module, const char* name, Pointer& slot) noexcept {
    ANSI_STRING text;
    text.Buffer = const_cast<char*>(name);
    text.Length = 0;
    while (name[text.Length] != 0) ++text.Length;
    text.MaximumLength = static_cast<USHORT>(text.Length + 1);
    PVOID address = nullptr;
    if (LdrGetProcedureAddress(module, &text, 0, &address) < 0) address = nullptr;
    slot = reinterpret_cast<Pointer>(address);
}

void ResolveTables() noexcept {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, L"ntdll.dll");
    PVOID ntdll = nullptr;
    g_status = LdrLoadDll(nullptr, nullptr, &name, &ntdll);
    if (g_status >= 0) {
        g_ntdll.module = ntdll;
        Lookup(ntdll, "RtlGetNativeSystemInformation", g_ntdll.RtlGetNativeSystemInformation);
        Lookup(ntdll, "ZwCreateMutant", g_ntdll.ZwCreateMutant);
        Lookup(ntdll, "RtlExitUserThread", g_ntdll.RtlExitUserThread);
        Lookup(ntdll, "CsrClientCallServer", g_ntdll.CsrClientCallServer);
        Lookup(ntdll, "wine_get_version", g_ntdll.wine_get_version);
        Lookup(ntdll, "RtlAddMandatoryAce", g_ntdll.RtlAddMandatoryAce);
        Lookup(ntdll, "RtlGetCurrentTransaction", g_ntdll.RtlGetCurrentTransaction);
        Lookup(ntdll, "RtlSetCurrentTransaction", g_ntdll.RtlSetCurrentTransaction);
        Lookup(ntdll, "ZwOpenProcessToken", g_ntdll.ZwOpenProcessToken);
        Lookup(ntdll, "ZwOpenKeyTransacted", g_ntdll.ZwOpenKeyTransacted);
        Lookup(ntdll, "ZwCreateKeyTransacted", g_ntdll.ZwCreateKeyTransacted);
    }
    // kernel32 only when the process has it already; its absence is no error.
    RtlInitUnicodeString(&name, L"kernel32.dll");
    PVOID kernel32 = nullptr;
    if (LdrGetDllHandle(nullptr, nullptr, &name, &kernel32) >= 0 && kernel32 != nullptr) {
        g_kernel32.module = kernel32;
        Lookup(kernel32, "UnhandledExceptionFilter", g_kernel32.UnhandledExceptionFilter);
        Lookup(kernel32, "GetSystemTimePreciseAsFileTime", g_kernel32.GetSystemTimePreciseAsFileTime);
        Lookup(kernel32, "OutputDebugStringW", g_kernel32.OutputDebugStringW);
    }
}

void EnsureResolved() noexcept {
    for (;;) {
        int seen = g_state.load(std::memory_order_acquire);
        if (seen == 2) return;
        if (seen == 0 && g_state.compare_exchange_strong(seen, 1, std::memory_order_acq_rel)) {
            ResolveTables();
            g_state.store(2, std::memory_order_release);
            return;
        }
        LARGE_INTEGER none;
        none.QuadPart = 0;
        ZwDelayExecution(FALSE, &none);
    }
}

}  // namespace

ResultCode ResolveNativeEntryPoints() noexcept {
    EnsureResolved();
    return g_status < 0 ? ResultFromNtStatus(static_cast<std::uint32_t>(g_status)) : 0;
}

const NtdllEntryTable& NtdllEntries() noexcept {
    EnsureResolved();
    return g_ntdll;
}

const Kernel32EntryTable& Kernel32Entries() noexcept {
    EnsureResolved();
    return g_kernel32;
}

}  // namespace qor
