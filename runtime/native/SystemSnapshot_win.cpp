#include "runtime/native/SystemSnapshot.h"

#include <windows.h>

#include <winternl.h>

#include "runtime/native/NativeEntryPoints_win.h"

namespace qor {
namespace {

// Fields of the shared user data page that the system maps into every process.
template <typename T>
T SharedUserValue(std::uintptr_t offset) noexcept {
    return *reinterpret_cast<volatile const T*>(0x7FFE0000u + offset);
}
constexpr std::uintptr_t kNtProductType = 0x264;
constexpr std::uintptr_t kNtMajorVersion = 0x26C;
constexpr std::uintptr_t kNtMinorVersion = 0x270;
constexpr std::uintptr_t kSuiteMask = 0x2D0;

// Fields of the process environment block.
constexpr std::size_t kPebBuildNumber = sizeof(void*) == 4 ? 0xAC : 0x120;  // 16 bits
constexpr std::size_t kPebCsdVersion = sizeof(void*) == 4 ? 0xAE : 0x122;   // 16 bits: major << 8 | minor

constexpr ULONG kProcessorInformationClass = 1;

// The processor block of information class 1: the architecture comes first.
struct ProcessorInformation {
    USHORT architecture;
    USHORT level;
    USHORT revision;
    USHORT reserved;
    ULONG featureBits;
};
static_assert(sizeof(ProcessorInformation) == 12, "the processor information block has 12 bytes");

// ProcessWow64Information: non-zero for a 32-bit process on a 64-bit system.
constexpr PROCESSINFOCLASS kProcessWow64Information = static_cast<PROCESSINFOCLASS>(26);

bool RunsUnderWow64() noexcept {
    ULONG_PTR wow64 = 0;
    const HANDLE self = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
    return NtQueryInformationProcess(self, kProcessWow64Information, &wow64, sizeof(wow64), nullptr) >= 0 && wow64 != 0;
}

}  // namespace

ResultCode ReadSystemSnapshot(SystemInfoRecord& record) noexcept {
    record.majorVersion = static_cast<std::int32_t>(SharedUserValue<ULONG>(kNtMajorVersion));
    record.minorVersion = static_cast<std::int32_t>(SharedUserValue<ULONG>(kNtMinorVersion));
    record.suiteMask = SharedUserValue<ULONG>(kSuiteMask);
    record.productType = static_cast<std::uint8_t>(SharedUserValue<ULONG>(kNtProductType));

    const unsigned char* peb = CurrentPebBytes();
    const USHORT build = *reinterpret_cast<const USHORT*>(peb + kPebBuildNumber);
    const USHORT csd = *reinterpret_cast<const USHORT*>(peb + kPebCsdVersion);
    record.buildNumber = build;
    record.servicePackMajor = static_cast<std::uint32_t>(csd >> 8);
    record.servicePackMinor = static_cast<std::uint32_t>(csd & 0xFF);
    record.versionKnown = 1;

    ProcessorClass processor = ProcessorClass::X86;
    const auto query = NtdllEntries().RtlGetNativeSystemInformation;
    if (query != nullptr) {
        ProcessorInformation information{};
        const NTSTATUS status = query(kProcessorInformationClass, &information, sizeof(information), nullptr);
        if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
        processor = ProcessorClassFromArchitecture(information.architecture);
    }
    // A system that runs this 32-bit process through its 64-bit emulation
    // layer is an x64 system even when the native query answers with the
    // emulated processor (as Wine's does).
    if (processor == ProcessorClass::X86 && RunsUnderWow64()) processor = ProcessorClass::X64;
    record.processorClass = static_cast<std::uint32_t>(processor);
    record.processorClassKnown = 1;
    return 0;
}

}  // namespace qor
