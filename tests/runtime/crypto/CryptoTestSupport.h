// Small helpers shared by the crypto tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/streams/Stream.h"

namespace qor::test {

using Bytes = std::vector<std::uint8_t>;

// A 24-byte key, as long as the library's storage key.
inline constexpr char kKey24[] = "crypto-tests-24-byte-key";
static_assert(sizeof(kKey24) == 25, "24 key bytes");

inline Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string ToHex(const std::uint8_t* bytes, std::size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

inline std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

inline std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text);
    return out;
}

// A byte stream over a vector that records every write and can be told to
// fail or to deliver at most a few bytes per read.
class VectorStream final : public Stream {
public:
    Bytes data;
    std::size_t readPosition = 0;
    std::vector<std::uint32_t> writeSizes;
    std::uint32_t maxPerRead = 0xFFFFFFFFu;
    ResultCode failWith = 0;
    // Takes at most this many bytes of a write and still reports success,
    // as a faulty stream might.
    std::uint32_t maxPerWrite = 0xFFFFFFFFu;

    bool IsOpen() const override { return true; }
    bool CanRead() const override { return true; }
    bool CanWrite() const override { return true; }
    ResultCode Read(void* buffer, std::uint32_t length, std::uint32_t* got, std::uint32_t = 0) override {
        if (got) *got = 0;
        if (failWith < 0) return failWith;
        std::size_t n = data.size() - readPosition;
        if (n > length) n = length;
        if (n > maxPerRead) n = maxPerRead;
        if (n) std::memcpy(buffer, data.data() + readPosition, n);
        readPosition += n;
        if (got) *got = static_cast<std::uint32_t>(n);
        if (n == 0 || (!got && n < length)) return rc::kEndOfData;
        return n < length ? rc::kPartialRead : 0;
    }
    ResultCode Write(const void* bytes, std::uint32_t length, std::uint32_t* written, std::uint32_t = 0) override {
        if (written) *written = 0;
        if (failWith < 0) return failWith;
        if (length > maxPerWrite) length = maxPerWrite;
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        data.insert(data.end(), p, p + length);
        writeSizes.push_back(length);
        if (written) *written = length;
        return 0;
    }
};

}  // namespace qor::test
