#include <cstring>

#include "runtime/crypto/HashProvider.h"
#include "runtime/errors/AssertFailed.h"
#include "runtime/strings/WipeText.h"

namespace qor {
namespace {

inline std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Per-round shift amounts and the sine-derived constants of RFC 1321.
constexpr int kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

void Md5Block(std::uint32_t state[4], const std::uint8_t* block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = std::uint32_t{block[4 * i]} | (std::uint32_t{block[4 * i + 1]} << 8) |
               (std::uint32_t{block[4 * i + 2]} << 16) | (std::uint32_t{block[4 * i + 3]} << 24);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const std::uint32_t next = b + Rotl(a + f + kSine[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

Md5HashProvider::~Md5HashProvider() {
    WipeBytes(block_, sizeof(block_));
    WipeBytes(state_, sizeof(state_));
    WipeBytes(digest_, sizeof(digest_));
}

void Md5HashProvider::Init() noexcept {
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    bitCount_[0] = bitCount_[1] = 0;
    std::memset(block_, 0, sizeof(block_));
    std::memset(digest_, 0, sizeof(digest_));
    finalised_ = false;
}

void Md5HashProvider::Update(const void* data, std::size_t length) noexcept {
    if (length == 0) return;
    QOR_CHECK(!finalised_ && data != nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t used = (bitCount_[0] >> 3) & 63;
    const std::uint64_t bits = ((std::uint64_t{bitCount_[1]} << 32) | bitCount_[0]) + std::uint64_t{length} * 8;
    bitCount_[0] = static_cast<std::uint32_t>(bits);
    bitCount_[1] = static_cast<std::uint32_t>(bits >> 32);
    while (length != 0) {
        const std::size_t take = length < 64 - used ? length : 64 - used;
        if (used == 0 && take == 64) {
            Md5Block(state_, bytes);
        } else {
            std::memcpy(block_ + used, bytes, take);
            if (used + take == 64) Md5Block(state_, block_);
        }
        bytes += take;
        length -= take;
        used = (used + take) & 63;
    }
}

ResultCode Md5HashProvider::Final(void* out, std::size_t length) noexcept {
    if (length < kDigestSize) return rc::kInsufficientBuffer;
    QOR_CHECK(out != nullptr);
    if (!finalised_) {
        std::size_t used = (bitCount_[0] >> 3) & 63;
        block_[used++] = 0x80;
        if (used > 56) {
            std::memset(block_ + used, 0, 64 - used);
            Md5Block(state_, block_);
            used = 0;
        }
        std::memset(block_ + used, 0, 56 - used);
        for (int i = 0; i < 4; ++i) {
            block_[56 + i] = static_cast<std::uint8_t>(bitCount_[0] >> (8 * i));
            block_[60 + i] = static_cast<std::uint8_t>(bitCount_[1] >> (8 * i));
        }
        Md5Block(state_, block_);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) digest_[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (8 * j));
        }
        finalised_ = true;
    }
    std::memcpy(out, digest_, kDigestSize);
    return 0;
}

}  // namespace qor
