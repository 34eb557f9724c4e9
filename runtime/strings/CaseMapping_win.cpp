#include "runtime/strings/CaseMapping.h"

#include <windows.h>

#include <winternl.h>

#include "runtime/native/NativeStrings_win.h"

namespace qor {

WideChar UpcaseUnit(WideChar unit) noexcept { return static_cast<WideChar>(RtlUpcaseUnicodeChar(unit)); }

ResultCode UpcaseUnits(const WideChar* text, std::size_t count, WideChar* out) noexcept {
    // A counted string holds at most 0x7FFF units; the mapping is per unit,
    // so longer texts simply go in pieces.
    constexpr std::size_t kPiece = 0x7FFF;
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = count - done < kPiece ? count - done : kPiece;
        UNICODE_STRING source;
        source.Length = source.MaximumLength = static_cast<USHORT>(n * sizeof(WideChar));
        source.Buffer = reinterpret_cast<PWSTR>(const_cast<WideChar*>(text + done));
        UNICODE_STRING destination;
        destination.Length = 0;
        destination.MaximumLength = source.Length;
        destination.Buffer = reinterpret_cast<PWSTR>(out + done);
        const NTSTATUS status = RtlUpcaseUnicodeString(&destination, &source, FALSE);
        if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
        done += n;
    }
    return rc::kOk;
}

}  // namespace qor
