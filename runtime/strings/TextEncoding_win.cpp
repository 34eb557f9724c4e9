// ANSI and OEM conversions through the system's own code-page tables (ntdll).
// The counted strings of these calls hold at most 0xFFFF bytes, so long texts
// go in chunks; each chunk is measured first, so that a chunk that does not
// fit is reported before anything of it is written.
#include <windows.h>

#include <winternl.h>

#include <cstring>

#include "runtime/errors/ResultCode.h"
#include "runtime/native/NativeStrings_win.h"
#include "runtime/strings/SystemCodePage.h"
#include "runtime/strings/WipeText.h"

namespace qor {

namespace {

constexpr NTSTATUS kStatusBufferOverflow = static_cast<NTSTATUS>(0x80000005);

bool IsMultiByte(SystemCodePage page) noexcept {
    return (page == SystemCodePage::Ansi ? NlsMbCodePageTag : NlsMbOemCodePageTag) != FALSE;
}

// Shortens a chunk of code-page text so that it does not end inside a
// character: after a double-byte lead byte, or inside a UTF-8 sequence when
// the code page is UTF-8. Only multi-byte code pages need this.
std::size_t TrimByteChunk(SystemCodePage page, const unsigned char* bytes, std::size_t chunk,
                          std::size_t remaining) noexcept {
    if (chunk == remaining || !IsMultiByte(page)) return chunk;
    const UINT codePage = page == SystemCodePage::Ansi ? GetACP() : GetOEMCP();
    if (codePage == CP_UTF8) {
        std::size_t end = chunk;
        // bytes[end] is the first byte of the next chunk; step back while it
        // continues a sequence (at most three bytes).
        while (end > chunk - 3 && (bytes[end] & 0xC0) == 0x80) --end;
        return (bytes[end] & 0xC0) == 0x80 ? chunk : end;
    }
    std::size_t i = 0;
    while (i < chunk) i += IsDBCSLeadByteEx(codePage, bytes[i]) ? 2 : 1;
    return i > chunk ? chunk - 1 : chunk;
}

std::size_t NextDecodeChunk(SystemCodePage page, const unsigned char* bytes, std::size_t remaining) noexcept {
    const std::size_t chunk = remaining < kMaxChunkBytes ? remaining : kMaxChunkBytes;
    return TrimByteChunk(page, bytes, chunk, remaining);
}

ANSI_STRING MakeByteString(const char* bytes, std::size_t count) noexcept {
    ANSI_STRING s;
    s.Length = s.MaximumLength = static_cast<USHORT>(count);
    s.Buffer = const_cast<char*>(bytes);
    return s;
}

UNICODE_STRING MakeWideString(const WideChar* text, std::size_t units) noexcept {
    UNICODE_STRING s;
    s.Length = s.MaximumLength = static_cast<USHORT>(units * sizeof(WideChar));
    s.Buffer = reinterpret_cast<PWSTR>(const_cast<WideChar*>(text));
    return s;
}

// UTF-16 units that one chunk of code-page text becomes.
std::size_t MeasureBytes(SystemCodePage page, const ANSI_STRING& source) noexcept {
    if (!IsMultiByte(page)) return source.Length;
    const ULONG size = page == SystemCodePage::Ansi ? RtlxAnsiStringToUnicodeSize(const_cast<PANSI_STRING>(&source))
                                                    : RtlxOemStringToUnicodeSize(const_cast<POEM_STRING>(&source));
    return size / sizeof(WideChar) - 1;  // the size counts a terminator
}

// Bytes that one chunk of UTF-16 text becomes.
std::size_t MeasureUnits(SystemCodePage page, const UNICODE_STRING& source) noexcept {
    if (!IsMultiByte(page)) return source.Length / sizeof(WideChar);
    const ULONG size =
        page == SystemCodePage::Ansi ? RtlxUnicodeStringToAnsiSize(&source) : RtlxUnicodeStringToOemSize(&source);
    return size - 1;
}

std::size_t MeasureRestOfBytes(SystemCodePage page, const unsigned char* bytes, std::size_t count) noexcept {
    std::size_t total = 0;
    for (std::size_t done = 0; done < count;) {
        const std::size_t chunk = NextDecodeChunk(page, bytes + done, count - done);
        total += MeasureBytes(page, MakeByteString(reinterpret_cast<const char*>(bytes + done), chunk));
        done += chunk;
    }
    return total;
}

std::size_t MeasureRestOfUnits(SystemCodePage page, const WideChar* text, std::size_t count) noexcept {
    std::size_t total = 0;
    for (std::size_t done = 0; done < count;) {
        const std::size_t chunk = NextEncodeChunk(text + done, count - done);
        total += MeasureUnits(page, MakeWideString(text + done, chunk));
        done += chunk;
    }
    return total;
}

NTSTATUS DecodeChunk(SystemCodePage page, const ANSI_STRING& source, WideChar* out, std::size_t limitUnits,
                     std::size_t* units) noexcept {
    UNICODE_STRING destination;
    destination.Length = 0;
    destination.MaximumLength = static_cast<USHORT>(limitUnits * sizeof(WideChar));
    destination.Buffer = reinterpret_cast<PWSTR>(out);
    const NTSTATUS status = page == SystemCodePage::Ansi
                                ? RtlAnsiStringToUnicodeString(&destination, const_cast<PANSI_STRING>(&source), FALSE)
                                : RtlOemStringToUnicodeString(&destination, const_cast<POEM_STRING>(&source), FALSE);
    *units = destination.Length / sizeof(WideChar);
    return status;
}

NTSTATUS EncodeChunk(SystemCodePage page, const UNICODE_STRING& source, char* out, std::size_t limitBytes,
                     std::size_t* bytes) noexcept {
    ANSI_STRING destination;
    destination.Length = 0;
    destination.MaximumLength = static_cast<USHORT>(limitBytes);
    destination.Buffer = out;
    const NTSTATUS status = page == SystemCodePage::Ansi ? RtlUnicodeStringToAnsiString(&destination, &source, FALSE)
                                                         : RtlUnicodeStringToOemString(&destination, &source, FALSE);
    *bytes = destination.Length;
    return status;
}

}  // namespace

ResultCode SystemDecode(SystemCodePage page, const char* bytes, std::size_t count, WideChar* out, std::size_t capacity,
                        std::size_t* written, std::size_t* needed) noexcept {
    const unsigned char* input = reinterpret_cast<const unsigned char*>(bytes);
    if (out == nullptr) {
        const std::size_t total = MeasureRestOfBytes(page, input, count);
        if (written) *written = total;
        if (needed) *needed = total + 1;
        return rc::kOk;
    }
    std::size_t done = 0;
    std::size_t units = 0;
    while (done < count) {
        const std::size_t chunk = NextDecodeChunk(page, input + done, count - done);
        const ANSI_STRING source = MakeByteString(bytes + done, chunk);
        const std::size_t chunkUnits = MeasureBytes(page, source);
        const std::size_t room = capacity - units;
        NTSTATUS status = kStatusBufferOverflow;
        std::size_t converted = 0;
        if (chunkUnits < room) {
            // The system writes a terminator after the chunk; there is room.
            const std::size_t limit = room < 0x7FFF ? room : 0x7FFF;
            status = DecodeChunk(page, source, out + units, limit, &converted);
        } else if (chunkUnits == room) {
            // Fits exactly, but without room for the system's terminator.
            WideString temporary;
            const WipeOnExit<WideString> wipe(temporary);  // the text may be a secret
            const ResultCode r = temporary.SetLength(chunkUnits);
            if (r < 0) return r;
            status = DecodeChunk(page, source, temporary.Data(), chunkUnits + 1, &converted);
            if (status >= 0) std::memcpy(out + units, temporary.Data(), converted * sizeof(WideChar));
        }
        if (status == kStatusBufferOverflow) {
            if (units < capacity) out[units] = 0;
            if (written) *written = units;
            if (needed)
                *needed = units + chunkUnits + MeasureRestOfBytes(page, input + done + chunk, count - done - chunk) + 1;
            return rc::kInsufficientBuffer;
        }
        if (status < 0) {
            if (written) *written = units;
            return ResultFromNtStatus(static_cast<std::uint32_t>(status));
        }
        units += converted;
        done += chunk;
    }
    if (written) *written = units;
    if (needed) *needed = units + 1;
    return rc::kOk;
}

ResultCode SystemEncode(SystemCodePage page, const WideChar* text, std::size_t count, char* out, std::size_t capacity,
                        std::size_t* written, std::size_t* needed) noexcept {
    if (out == nullptr) {
        const std::size_t total = MeasureRestOfUnits(page, text, count);
        if (written) *written = total;
        if (needed) *needed = total + 1;
        return rc::kOk;
    }
    std::size_t done = 0;
    std::size_t bytes = 0;
    while (done < count) {
        const std::size_t chunk = NextEncodeChunk(text + done, count - done);
        const UNICODE_STRING source = MakeWideString(text + done, chunk);
        const std::size_t chunkBytes = MeasureUnits(page, source);
        const std::size_t room = capacity - bytes;
        NTSTATUS status = kStatusBufferOverflow;
        std::size_t converted = 0;
        if (chunkBytes < room) {
            const std::size_t limit = room < 0xFFFF ? room : 0xFFFF;
            status = EncodeChunk(page, source, out + bytes, limit, &converted);
        } else if (chunkBytes == room) {
            ByteString temporary;
            const WipeOnExit<ByteString> wipe(temporary);  // the text may be a secret
            const ResultCode r = temporary.SetLength(chunkBytes);
            if (r < 0) return r;
            status = EncodeChunk(page, source, temporary.Data(), chunkBytes + 1, &converted);
            if (status >= 0) std::memcpy(out + bytes, temporary.Data(), converted);
        }
        if (status == kStatusBufferOverflow) {
            // A zero after the chunks already converted; the size needed is
            // reported as well, so that a caller can retry with enough room.
            if (bytes < capacity) out[bytes] = 0;
            if (written) *written = bytes;
            if (needed)
                *needed = bytes + chunkBytes + MeasureRestOfUnits(page, text + done + chunk, count - done - chunk) + 1;
            return rc::kInsufficientBuffer;
        }
        if (status < 0) {
            if (written) *written = bytes;
            return ResultFromNtStatus(static_cast<std::uint32_t>(status));
        }
        bytes += converted;
        done += chunk;
    }
    if (written) *written = bytes;
    if (needed) *needed = bytes + 1;
    return rc::kOk;
}

}  // namespace qor
