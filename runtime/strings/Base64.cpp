#include "runtime/strings/Base64.h"

#include "runtime/errors/AssertFailed.h"

namespace qor {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kMaxInput = (static_cast<std::size_t>(-1) / 4 - 1) * 3;
}  // namespace

char Base64Digit(unsigned value) noexcept { return kAlphabet[value & 0x3F]; }

int Base64DigitValue(std::uint32_t c) noexcept {
    if (c >= u'A' && c <= u'Z') return static_cast<int>(c - u'A');
    if (c >= u'a' && c <= u'z') return static_cast<int>(c - u'a' + 26);
    if (c >= u'0' && c <= u'9') return static_cast<int>(c - u'0' + 52);
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    return -1;
}

std::size_t Base64EncodedLength(std::size_t count) noexcept { return (count / 3 + (count % 3 != 0)) * 4; }

ResultCode Base64Encode(const void* bytes, std::size_t count, WideChar* out, std::size_t capacity) noexcept {
    QOR_CHECK(out != nullptr && (bytes != nullptr || count == 0));
    if (count > kMaxInput || capacity < Base64EncodedLength(count)) return rc::kInsufficientBuffer;
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    std::size_t o = 0;
    std::size_t i = 0;
    for (; count - i >= 3; i += 3) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out[o++] = static_cast<WideChar>(Base64Digit(v >> 18));
        out[o++] = static_cast<WideChar>(Base64Digit(v >> 12));
        out[o++] = static_cast<WideChar>(Base64Digit(v >> 6));
        out[o++] = static_cast<WideChar>(Base64Digit(v));
    }
    if (i < count) {
        const bool two = count - i == 2;
        const unsigned v = (in[i] << 16) | (two ? in[i + 1] << 8 : 0);
        out[o++] = static_cast<WideChar>(Base64Digit(v >> 18));
        out[o++] = static_cast<WideChar>(Base64Digit(v >> 12));
        out[o++] = two ? static_cast<WideChar>(Base64Digit(v >> 6)) : u'=';
        out[o++] = u'=';
    }
    out[o] = 0;
    return rc::kOk;
}

ResultCode Base64EncodeToString(const void* bytes, std::size_t count, WideString& out) noexcept {
    if (count > kMaxInput) return rc::kOutOfMemory;
    const std::size_t length = Base64EncodedLength(count);
    WideChar* buffer = nullptr;
    ResultCode r = out.SetLength(length);
    if (r < 0) return r;
    buffer = out.Data();
    return Base64Encode(bytes, count, buffer, length);
}

ResultCode Base64DecodeToBytes(const WideChar* text, std::size_t count, ByteString& out) noexcept {
    QOR_CHECK(text != nullptr || count == 0);
    while (count > 0 && text[count - 1] == u'=') --count;
    if (count % 4 == 1) return rc::kInvalidParameter;
    ByteString bytes;
    ResultCode r = bytes.SetLength(count / 4 * 3 + (count % 4 == 0 ? 0 : count % 4 - 1));
    if (r < 0) return r;
    unsigned bits = 0;
    int held = 0;
    std::size_t o = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int value = Base64DigitValue(text[i]);
        if (value < 0) return rc::kInvalidParameter;
        bits = (bits << 6) | static_cast<unsigned>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.Data()[o++] = static_cast<char>((bits >> held) & 0xFF);
        }
    }
    out = static_cast<ByteString&&>(bytes);
    return 0;
}

}  // namespace qor
