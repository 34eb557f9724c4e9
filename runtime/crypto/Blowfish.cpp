#include "runtime/crypto/Blowfish.h"

#include <cstring>
#include <utility>

#include "runtime/crypto/BlowfishConstants.h"
#include "runtime/errors/AssertFailed.h"
#include "runtime/strings/ProcessHeap.h"

namespace qor {
namespace {

constexpr std::size_t kRounds = 16;
constexpr std::size_t kPWords = kRounds + 2;
constexpr std::size_t kSWords = 4 * 256;
constexpr std::size_t kMaxKeyBytes = kPWords * 4;

inline std::uint32_t F(const std::uint32_t* s, std::uint32_t x) {
    return ((s[x >> 24] + s[256 + ((x >> 16) & 0xFF)]) ^ s[512 + ((x >> 8) & 0xFF)]) + s[768 + (x & 0xFF)];
}

void EncryptHalves(const BlowfishKeySchedule& k, std::uint32_t& left, std::uint32_t& right) {
    std::uint32_t l = left, r = right;
    for (std::size_t i = 0; i < kRounds; ++i) {
        l ^= k.p[i];
        r ^= F(k.s, l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= k.p[kRounds];
    l ^= k.p[kRounds + 1];
    left = l;
    right = r;
}

void DecryptHalves(const BlowfishKeySchedule& k, std::uint32_t& left, std::uint32_t& right) {
    std::uint32_t l = left, r = right;
    for (std::size_t i = kRounds + 1; i > 1; --i) {
        l ^= k.p[i];
        r ^= F(k.s, l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= k.p[1];
    l ^= k.p[0];
    left = l;
    right = r;
}

inline std::uint32_t LoadLittleEndian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

inline void StoreLittleEndian(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

void FreeSchedule(BlowfishKeySchedule* schedule) noexcept {
    if (schedule == nullptr) return;
    ProcessHeapFree(schedule->p);
    ProcessHeapFree(schedule->s);
    ProcessHeapFree(schedule);
}

// The input must not lie inside the output's storage, which resizing may move.
void CheckNoOverlap(const ByteString& out, const void* in, std::size_t length) {
    if (length == 0 || out.Capacity() == 0) return;
    const auto* first = static_cast<const char*>(in);
    const char* storage = out.Text();
    QOR_CHECK(first + length <= storage || first >= storage + out.Capacity());
}

enum class Direction { Encrypt, Decrypt };

ResultCode TransformBlocks(const BlowfishCipher& cipher, Direction direction, ByteString& out, const void* in,
                           std::size_t length) {
    if (!cipher.IsKeyed()) return rc::kNotPrepared;
    if (length % BlowfishCipher::kBlockSize != 0) return rc::kInvalidParameter;
    if (length == 0) return out.SetLength(0);
    QOR_CHECK(in != nullptr);
    CheckNoOverlap(out, in, length);
    ResultCode r = out.SetLength(length);
    if (r < 0) return r;
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.Data());
    std::memcpy(bytes, in, length);
    for (std::size_t i = 0; i < length; i += BlowfishCipher::kBlockSize) {
        if (direction == Direction::Encrypt) {
            cipher.EncryptBlock(bytes + i);
        } else {
            cipher.DecryptBlock(bytes + i);
        }
    }
    return 0;
}

}  // namespace

ResultCode BlowfishCipher::ScheduleTraits::Free(BlowfishKeySchedule* schedule) noexcept {
    FreeSchedule(schedule);
    return 0;
}

void BlowfishCipher::EncryptBlock(std::uint8_t block[kBlockSize]) const noexcept {
    QOR_CHECK(schedule_.IsValid());
    std::uint32_t l = LoadLittleEndian(block), r = LoadLittleEndian(block + 4);
    EncryptHalves(*schedule_.Get(), l, r);
    StoreLittleEndian(block, l);
    StoreLittleEndian(block + 4, r);
}

void BlowfishCipher::DecryptBlock(std::uint8_t block[kBlockSize]) const noexcept {
    QOR_CHECK(schedule_.IsValid());
    std::uint32_t l = LoadLittleEndian(block), r = LoadLittleEndian(block + 4);
    DecryptHalves(*schedule_.Get(), l, r);
    StoreLittleEndian(block, l);
    StoreLittleEndian(block + 4, r);
}

ResultCode BlowfishEncryptor::Transform(ByteString& out, const void* in, std::size_t length) {
    return TransformBlocks(*this, Direction::Encrypt, out, in, length);
}

ResultCode BlowfishEncryptor::TransformFinal(ByteString& out, const void* in, std::size_t length) {
    if (!IsKeyed()) return rc::kNotPrepared;
    if (length >= kBlockSize) return rc::kInvalidParameter;
    if (length == 0) return out.SetLength(0);
    QOR_CHECK(in != nullptr);
    std::uint8_t block[kBlockSize] = {};
    std::memcpy(block, in, length);
    EncryptBlock(block);
    return out.Assign(reinterpret_cast<const char*>(block), kBlockSize);
}

ResultCode BlowfishDecryptor::Transform(ByteString& out, const void* in, std::size_t length) {
    return TransformBlocks(*this, Direction::Decrypt, out, in, length);
}

ResultCode BlowfishDecryptor::TransformFinal(ByteString& out, const void* in, std::size_t length) {
    if (!IsKeyed()) return rc::kNotPrepared;
    if (length >= kBlockSize) return rc::kInvalidParameter;
    if (length != 0) return rc::kInvalidData;
    return out.SetLength(0);
}

ResultCode KeyWithBytes(BlowfishCipher& cipher, const void* key, std::size_t length) noexcept {
    QOR_CHECK(!cipher.schedule_.IsValid());
    if (length == 0 || length > kMaxKeyBytes) return rc::kInvalidParameter;
    QOR_CHECK(key != nullptr);

    auto* schedule = static_cast<BlowfishKeySchedule*>(ProcessHeapAllocate(sizeof(BlowfishKeySchedule)));
    if (schedule == nullptr) return rc::kOutOfMemory;
    schedule->p = static_cast<std::uint32_t*>(ProcessHeapAllocate(kPWords * sizeof(std::uint32_t)));
    schedule->s = static_cast<std::uint32_t*>(ProcessHeapAllocate(kSWords * sizeof(std::uint32_t)));
    if (schedule->p == nullptr || schedule->s == nullptr) {
        FreeSchedule(schedule);
        return rc::kOutOfMemory;
    }
    std::memcpy(schedule->p, kBlowfishInitialP, kPWords * sizeof(std::uint32_t));
    std::memcpy(schedule->s, kBlowfishInitialS, kSWords * sizeof(std::uint32_t));

    // The key bytes, cycled, as big-endian words into the P-array.
    const auto* keyBytes = static_cast<const std::uint8_t*>(key);
    std::size_t j = 0;
    for (std::size_t i = 0; i < kPWords; ++i) {
        std::uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            word = (word << 8) | keyBytes[j];
            j = (j + 1) % length;
        }
        schedule->p[i] ^= word;
    }

    // Encrypt a zero block again and again; the outputs replace the P-array
    // and then the S-boxes, two words at a time.
    std::uint32_t l = 0, r = 0;
    for (std::size_t i = 0; i < kPWords; i += 2) {
        EncryptHalves(*schedule, l, r);
        schedule->p[i] = l;
        schedule->p[i + 1] = r;
    }
    for (std::size_t i = 0; i < kSWords; i += 2) {
        EncryptHalves(*schedule, l, r);
        schedule->s[i] = l;
        schedule->s[i + 1] = r;
    }
    cipher.schedule_.Reset(schedule);
    return 0;
}

}  // namespace qor
