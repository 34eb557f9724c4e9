// Arbitrary bytes into the UTF-8 and UTF-7 decoders: measuring and
// converting must agree, a short buffer must never be overrun, malformed
// input must give kInvalidData, and what decodes must encode back to text
// that decodes to the same units.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/strings/TextEncoding.h"

namespace {

constexpr qor::WideChar kGuard = 0xBEEF;

void Require(bool condition) {
    if (!condition) std::abort();
}

void CheckDecoder(const char* bytes, std::size_t size, qor::TextEncoding encoding, std::size_t shortBy) {
    std::size_t measured = 0;
    std::size_t needed = 0;
    const qor::ResultCode measure = qor::DecodeBytes(bytes, size, encoding, nullptr, 0, &measured, &needed);
    Require(measure == 0 || measure == qor::rc::kInvalidData);

    // Exactly the measured size, with guard units behind it.
    std::vector<qor::WideChar> out(measured + 4, kGuard);
    std::size_t written = 0;
    const qor::ResultCode convert = qor::DecodeBytes(bytes, size, encoding, out.data(), measured, &written, nullptr);
    Require(convert == measure);
    for (std::size_t i = measured; i < out.size(); ++i) Require(out[i] == kGuard);
    if (measure < 0) return;
    Require(written == measured && needed == measured + 1);

    // A short buffer: kInsufficientBuffer, a prefix of the full output, no overrun.
    if (measured > 0) {
        const std::size_t capacity = measured - 1 - shortBy % measured;
        std::vector<qor::WideChar> part(capacity + 4, kGuard);
        std::size_t partWritten = 0;
        std::size_t partNeeded = 0;
        const qor::ResultCode r =
            qor::DecodeBytes(bytes, size, encoding, part.data(), capacity, &partWritten, &partNeeded);
        Require(r == qor::rc::kInsufficientBuffer && partNeeded == measured + 1 && partWritten <= capacity);
        for (std::size_t i = 0; i < partWritten; ++i) Require(part[i] == out[i]);
        for (std::size_t i = capacity; i < part.size(); ++i) Require(part[i] == kGuard);
    }

    // Decoded text is well-formed UTF-16: it encodes, and decodes back unchanged.
    qor::ByteString encoded;
    Require(qor::WideToBytes(out.data(), measured, encoding, encoded) == 0);
    qor::WideString again;
    Require(qor::BytesToWide(encoded.Text(), encoded.Length(), encoding, again) == 0);
    Require(again.Length() == measured);
    for (std::size_t i = 0; i < measured; ++i) Require(again.Text()[i] == out[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::size_t shortBy = size ? data[0] : 0;
    CheckDecoder(bytes, size, qor::TextEncoding::Utf8, shortBy);
    CheckDecoder(bytes, size, qor::TextEncoding::Utf7, shortBy);
    return 0;
}
