#include "runtime/strings/Hex.h"

#include "runtime/errors/AssertFailed.h"

namespace qor {

namespace {
constexpr char kDigits[] = "0123456789abcdef";
constexpr std::size_t kMaxInput = static_cast<std::size_t>(-1) / 4;
}  // namespace

ResultCode BytesToHex(const void* bytes, std::size_t count, WideChar* out, std::size_t capacity) noexcept {
    QOR_CHECK(bytes != nullptr || count == 0);
    if (count > kMaxInput || capacity < 2 * count + 1) {
        if (capacity != 0) out[0] = 0;
        return rc::kInsufficientBuffer;
    }
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        out[2 * i] = static_cast<WideChar>(kDigits[in[i] >> 4]);
        out[2 * i + 1] = static_cast<WideChar>(kDigits[in[i] & 0xF]);
    }
    out[2 * count] = 0;
    return rc::kOk;
}

ResultCode BytesToHexString(const void* bytes, std::size_t count, WideString& out) noexcept {
    if (count > kMaxInput) return rc::kOutOfMemory;
    ResultCode r = out.SetLength(2 * count);
    if (r < 0) return r;
    return BytesToHex(bytes, count, out.Data(), 2 * count + 1);
}

}  // namespace qor
