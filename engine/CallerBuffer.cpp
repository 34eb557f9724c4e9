#include "engine/CallerBuffer.h"

#include <cstring>

#include "runtime/strings/TextEncoding.h"

namespace qor {

ResultCode ToAnsiForCaller(const WideString& text, ByteString& out) noexcept {
    if (text.Length() == 0) {
        out.Release();
        return 0;
    }
    return WideToBytes(text.Text(), text.Length(), TextEncoding::Ansi, out);
}

ResultCode ReportTextFromCaller(const WideChar* text, WideString& out) noexcept {
    if (text == nullptr) return rc::kInvalidParameter;
    WideString copy;
    ResultCode r = copy.Assign(text);
    if (r < 0) return r;
    ByteString ansi;
    r = ToAnsiForCaller(copy, ansi);
    if (r < 0) return r;
    if (ansi.Length() == 0) return out.Assign(u"");
    return BytesToWide(ansi.Text(), ansi.Length(), TextEncoding::Ansi, out);
}

ResultCode CopyToCallerBuffer(const ByteString& text, char* buffer, std::uint32_t bufferSize,
                              std::uint32_t* requiredSize) noexcept {
    const std::size_t length = text.Length();
    if (length >= 0xFFFFFFFFu) return rc::kBufferTooSmall;
    const std::uint32_t needed = static_cast<std::uint32_t>(length) + 1;
    if (requiredSize != nullptr) *requiredSize = needed;
    if (bufferSize < needed) return rc::kBufferTooSmall;
    if (buffer == nullptr) return rc::kInvalidParameter;
    std::memcpy(buffer, text.Text(), length);
    buffer[length] = 0;
    return 0;
}

}  // namespace qor
