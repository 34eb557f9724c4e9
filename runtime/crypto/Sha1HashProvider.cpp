#include <cstring>

#include "runtime/crypto/HashProvider.h"
#include "runtime/errors/AssertFailed.h"
#include "runtime/strings/WipeText.h"

namespace qor {

Sha1HashProvider::Sha1HashProvider(Sha1BlockFunction blockFunction) noexcept : blockFunction_(blockFunction) {
    QOR_CHECK(blockFunction != nullptr);
    Init();
}

Sha1HashProvider::~Sha1HashProvider() {
    WipeBytes(block_, sizeof(block_));
    WipeBytes(state_, sizeof(state_));
}

void Sha1HashProvider::Init() noexcept {
    byteCount_ = 0;
    std::memset(block_, 0, sizeof(block_));
    state_[0] = 0x67452301;
    state_[1] = 0xEFCDAB89;
    state_[2] = 0x98BADCFE;
    state_[3] = 0x10325476;
    state_[4] = 0xC3D2E1F0;
    finalised_ = false;
}

void Sha1HashProvider::Update(const void* data, std::size_t length) noexcept {
    if (length == 0) return;
    QOR_CHECK(!finalised_ && data != nullptr);
    // The byte count is 32 bits wide; a wrap would silently give a wrong digest.
    QOR_CHECK(length <= 0xFFFFFFFFu - byteCount_);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t used = byteCount_ % 64;
    byteCount_ += static_cast<std::uint32_t>(length);
    if (used != 0) {
        const std::size_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(block_ + used, bytes, take);
        bytes += take;
        length -= take;
        used += take;
        if (used < 64) return;
        blockFunction_(state_, block_, 1);
    }
    // Whole blocks straight from the input.
    const std::size_t whole = length / 64;
    if (whole != 0) {
        blockFunction_(state_, bytes, whole);
        bytes += whole * 64;
        length -= whole * 64;
    }
    if (length != 0) std::memcpy(block_, bytes, length);
}

ResultCode Sha1HashProvider::Final(void* out, std::size_t length) noexcept {
    if (length < kDigestSize) return rc::kInsufficientBuffer;
    QOR_CHECK(out != nullptr);
    if (!finalised_) {
        // The length field carries the full bit count, which needs more than
        // the 32 bits of the byte count.
        const std::uint64_t bits = std::uint64_t{byteCount_} * 8;
        std::size_t used = byteCount_ % 64;
        block_[used++] = 0x80;
        if (used > 56) {
            std::memset(block_ + used, 0, 64 - used);
            blockFunction_(state_, block_, 1);
            used = 0;
        }
        std::memset(block_ + used, 0, 56 - used);
        for (int i = 0; i < 8; ++i) block_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
        blockFunction_(state_, block_, 1);
        finalised_ = true;
    }
    auto* digest = static_cast<std::uint8_t*>(out);
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = static_cast<std::uint8_t>(state_[i] >> 24);
        digest[4 * i + 1] = static_cast<std::uint8_t>(state_[i] >> 16);
        digest[4 * i + 2] = static_cast<std::uint8_t>(state_[i] >> 8);
        digest[4 * i + 3] = static_cast<std::uint8_t>(state_[i]);
    }
    return 0;
}

}  // namespace qor
