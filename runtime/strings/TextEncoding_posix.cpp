// Linux has no ANSI or OEM code page: both are UTF-8. As on Windows, what
// the code page cannot hold (an unpaired surrogate) becomes its replacement
// character instead of failing the conversion.
#include "runtime/strings/TextEncoding.h"
#include "runtime/strings/SystemCodePage.h"

namespace qor {

ResultCode SystemDecode(SystemCodePage, const char* bytes, std::size_t count, WideChar* out, std::size_t capacity,
                        std::size_t* written, std::size_t* needed) noexcept {
    return DecodeBytes(bytes, count, TextEncoding::Utf8, out, capacity, written, needed);
}

ResultCode SystemEncode(SystemCodePage, const WideChar* text, std::size_t count, char* out, std::size_t capacity,
                        std::size_t* written, std::size_t* needed) noexcept {
    return EncodeUtf8Replacing(text, count, out, capacity, written, needed);
}

}  // namespace qor
