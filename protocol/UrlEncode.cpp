#include "protocol/UrlEncode.h"

#include "protocol/WideCharClass.h"

namespace qor {

namespace {

bool IsAsciiAlnum(WideChar c) noexcept {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

constexpr WideChar kHexDigits[] = u"0123456789ABCDEF";

}  // namespace

ResultCode UrlEncodeText(WideString& out, const WideChar* text, std::size_t count) noexcept {
    if (text == nullptr) count = 0;
    if (count == kToTerminator) count = TextLength(text);
    // Built aside so that a failure leaves the output as it was, and so that
    // the input may be the output's own text.
    WideString encoded;
    for (std::size_t i = 0; i < count; ++i) {
        const WideChar c = text[i];
        ResultCode r;
        if (c < 0x80 ? IsAsciiAlnum(c) : IsWideAlnum(c)) {
            r = encoded.AppendUnit(c);
        } else {
            const unsigned n = c & 0xFFu;
            WideChar escape[3];
            std::size_t length = 0;
            escape[length++] = u'%';
            if (n >= 0x10) escape[length++] = kHexDigits[n >> 4];
            escape[length++] = kHexDigits[n & 0xF];
            r = encoded.Append(escape, length);
        }
        if (r < 0) return r;
    }
    out = std::move(encoded);
    return 0;
}

}  // namespace qor
