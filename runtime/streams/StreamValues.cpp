#include "runtime/streams/StreamValues.h"

#include "runtime/base/LittleEndian.h"

namespace qor {
namespace {

// Texts are read in blocks, so that a damaged count cannot make the reader
// reserve more than the stream really holds.
constexpr std::uint32_t kTextBlockUnits = 4096;

}  // namespace

ResultCode WriteUInt64(Stream& stream, std::uint64_t value) noexcept {
    unsigned char bytes[8];
    PutLittleEndian<8>(bytes, value);
    return stream.Write(bytes, 8, nullptr);
}

ResultCode ReadUInt64(Stream& stream, std::uint64_t* value) noexcept {
    unsigned char bytes[8];
    ResultCode r = stream.Read(bytes, 8, nullptr);
    if (r < 0) return r;
    *value = GetLittleEndian<8>(bytes);
    return 0;
}

ResultCode WriteCount(Stream& stream, std::uint32_t count) noexcept { return WriteUInt64(stream, count); }

ResultCode ReadCount(Stream& stream, std::uint32_t* count) noexcept {
    std::uint64_t value = 0;
    ResultCode r = ReadUInt64(stream, &value);
    if (r < 0) return r;
    if (value >> 32) return rc::kValueTooLarge;
    *count = static_cast<std::uint32_t>(value);
    return 0;
}

ResultCode WriteBool(Stream& stream, bool value) noexcept {
    const unsigned char byte = value ? 1 : 0;
    return stream.Write(&byte, 1, nullptr);
}

ResultCode ReadBool(Stream& stream, bool* value) noexcept {
    unsigned char byte = 0;
    ResultCode r = stream.Read(&byte, 1, nullptr);
    if (r < 0) return r;
    if (byte > 1) return rc::kCrc;
    *value = byte == 1;
    return 0;
}

ResultCode WriteText(Stream& stream, const WideChar* text, std::size_t count) noexcept {
    if (count == kToTerminator) count = text != nullptr ? TextLength(text) : 0;
    if (count > 0xFFFFFFFFu / 2) return rc::kInvalidParameter;
    ResultCode r = WriteCount(stream, static_cast<std::uint32_t>(count));
    if (r < 0 || count == 0) return r;
    unsigned char block[512];
    std::size_t done = 0;
    while (done < count) {
        std::size_t n = 0;
        for (; n < sizeof(block) / 2 && done + n < count; ++n) {
            block[2 * n] = static_cast<unsigned char>(text[done + n]);
            block[2 * n + 1] = static_cast<unsigned char>(text[done + n] >> 8);
        }
        r = stream.Write(block, static_cast<std::uint32_t>(2 * n), nullptr);
        if (r < 0) return r;
        done += n;
    }
    return 0;
}

ResultCode WriteText(Stream& stream, const WideString& text) noexcept {
    return WriteText(stream, text.Text(), text.Length());
}

ResultCode ReadText(Stream& stream, WideString& text) noexcept {
    std::uint32_t count = 0;
    ResultCode r = ReadCount(stream, &count);
    if (r < 0) return r;
    WideString result;
    unsigned char block[2 * kTextBlockUnits];
    WideChar units[kTextBlockUnits];
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t n = count - done < kTextBlockUnits ? count - done : kTextBlockUnits;
        r = stream.Read(block, 2 * n, nullptr);
        if (r < 0) return r;
        for (std::uint32_t i = 0; i < n; ++i) {
            units[i] = static_cast<WideChar>(block[2 * i] | (block[2 * i + 1] << 8));
        }
        r = result.Append(units, n);
        if (r < 0) return r;
        done += n;
    }
    text = static_cast<WideString&&>(result);
    return 0;
}

}  // namespace qor
