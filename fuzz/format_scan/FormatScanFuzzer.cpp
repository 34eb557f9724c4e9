// Arbitrary bytes as a format string for both engines.
//
// The arguments are built so that no slot can ever be a wild pointer: every
// integer slot holds the address of one object that is at once a valid 8-bit
// text ("\x04"), a valid UTF-16 text (one unit, 4), a valid counted 8-bit
// text and a valid counted UTF-16 text (4 bytes of an aligned array), so a
// slot read as a number, a text or a counted text is always safe. Eight
// doubles fill the floating-point registers, so later double reads take
// pointer slots, which any bit pattern allows. A conversion takes at most
// three slots ("*" width, "*" precision, value), and the format is cut
// before the "%" that could read past the slots supplied.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/format/Formatter.h"

namespace {

using qor::CountedByteText;
using qor::ResultCode;
using qor::TextEncoding;
using qor::WideChar;

alignas(8) const WideChar kUnits[8] = {u'a', u'b', 0xE9, 0x20AC, u'e', u'f', u'g', 0};

struct AnySlot {
    CountedByteText counted;
};
// length 4 reads as the text "\x04" and the unit 4; maximumLength 0 ends both.
const AnySlot kSlot = {{4, 0, reinterpret_cast<const char*>(kUnits)}};

constexpr std::size_t kSlots = 64;
constexpr std::size_t kMaxPercents = kSlots / 3;

#define QOR_S4 p, p, p, p
#define QOR_S16 QOR_S4, QOR_S4, QOR_S4, QOR_S4
#define QOR_S64 QOR_S16, QOR_S16, QOR_S16, QOR_S16
#define QOR_D8 0.5, -1e300, 1e-310, 3.25, 123456.789, -0.0, 9.9999995, 1e22

ResultCode Wide(std::uint32_t capacity, WideChar* out, std::uint32_t* length, TextEncoding encoding,
                const WideChar* format, ...) {
    va_list args;
    va_start(args, format);
    const ResultCode r = qor::FormatIntoFixedText(capacity, args, out, length, encoding, format);
    va_end(args);
    return r;
}

ResultCode Bytes(char* out, std::size_t capacity, std::size_t* written, TextEncoding encoding, const char* format,
                 ...) {
    va_list args;
    va_start(args, format);
    const ResultCode r = qor::FormatByteUnits(out, capacity, written, encoding, format, args);
    va_end(args);
    return r;
}

// Keeps the format up to the percent sign that could exhaust the slots.
template <typename Unit>
void CutFormat(std::vector<Unit>& format) {
    std::size_t percents = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && ++percents > kMaxPercents) {
            format.resize(i);
            break;
        }
    }
    format.push_back(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t config = data[0];
    const std::uint32_t capacity = 1u + data[1];                          // 1 to 256 units, so full outputs are common
    const TextEncoding encoding = static_cast<TextEncoding>(config % 7);  // 6 is not an encoding
    data += 2;
    size -= 2;
    const void* p = &kSlot;

    // Wide engine: the bytes as units one to one, or in little-endian pairs.
    std::vector<WideChar> wideFormat;
    if (config & 0x08) {
        for (std::size_t i = 0; i + 1 < size; i += 2)
            wideFormat.push_back(static_cast<WideChar>(data[i] | (data[i + 1] << 8)));
    } else {
        wideFormat.assign(data, data + size);
    }
    for (WideChar& unit : wideFormat) {
        if (unit == 0) unit = 1;
    }
    CutFormat(wideFormat);
    std::vector<WideChar> wideOut(capacity + 1, 0x7F7F);
    std::uint32_t length = 0xFFFFFFFFu;
    ResultCode r = Wide(capacity, wideOut.data(), &length, encoding, wideFormat.data(), QOR_D8, QOR_S64);
    if (r > 0 || length >= capacity || wideOut[length] != 0 || wideOut[capacity] != 0x7F7F) std::abort();

    // Byte engine: the bytes as they are.
    std::vector<char> byteFormat(data, data + size);
    for (char& unit : byteFormat) {
        if (unit == 0) unit = 1;
    }
    CutFormat(byteFormat);
    std::vector<char> byteOut(capacity + 1, 0x7F);
    std::size_t written = static_cast<std::size_t>(-1);
    r = Bytes(byteOut.data(), capacity, &written, encoding, byteFormat.data(), QOR_D8, QOR_S64);
    if (r > 0 || written > capacity || byteOut[capacity] != 0x7F) std::abort();
    return 0;
}
