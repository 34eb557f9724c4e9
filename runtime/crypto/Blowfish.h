// The Blowfish block cipher (16 rounds, 64-bit blocks) in electronic codebook
// mode. The 8 bytes of a block are read as two little-endian 32-bit halves:
// bytes 0-3 are the left half (byte 0 least significant), bytes 4-7 the right
// half. Stored files depend on this order, which differs from the big-endian
// order of the published test vectors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/base/ScopedGeneric.h"
#include "runtime/crypto/BlockCipher.h"

namespace qor {

// The subkeys: the P-array (18 words) and the four S-boxes (256 words each,
// S-box 0 first), two separate blocks from the process heap.
struct BlowfishKeySchedule {
    std::uint32_t* p;
    std::uint32_t* s;
};

// What the encryptor and the decryptor share: the key schedule, null until the
// object is keyed, freed with the object.
class BlowfishCipher : public BlockCipher {
public:
    static constexpr std::uint32_t kBlockSize = 8;

    std::uint32_t GetBlockSize() const override { return kBlockSize; }
    bool CanTransformMultipleBlocks() const override { return true; }
    bool IsKeyed() const noexcept { return schedule_.IsValid(); }

    // One block in place, in the library's byte order. The object must be keyed.
    void EncryptBlock(std::uint8_t block[kBlockSize]) const noexcept;
    void DecryptBlock(std::uint8_t block[kBlockSize]) const noexcept;

private:
    friend ResultCode KeyWithBytes(BlowfishCipher& cipher, const void* key, std::size_t length) noexcept;
    struct ScheduleTraits {
        static BlowfishKeySchedule* InvalidValue() noexcept { return nullptr; }
        static ResultCode Free(BlowfishKeySchedule* schedule) noexcept;
    };
    ScopedGeneric<BlowfishKeySchedule*, ScheduleTraits> schedule_;
};

class BlowfishEncryptor final : public BlowfishCipher {
public:
    // `length` must be a multiple of 8 (else rc::kInvalidParameter, output
    // unchanged).
    ResultCode Transform(ByteString& out, const void* in, std::size_t length) override;
    // 0 bytes give no output; 1 to 7 bytes are zero-filled to one block and
    // give 8 bytes; 8 or more give rc::kInvalidParameter.
    ResultCode TransformFinal(ByteString& out, const void* in, std::size_t length) override;
};

class BlowfishDecryptor final : public BlowfishCipher {
public:
    // `length` must be a multiple of 8 (else rc::kInvalidParameter). Fill bytes
    // are kept.
    ResultCode Transform(ByteString& out, const void* in, std::size_t length) override;
    // 0 bytes give no output. Stored data always holds whole blocks, so 1 to 7
    // bytes are a truncated ciphertext: rc::kInvalidData, no output. 8 or more
    // give rc::kInvalidParameter.
    ResultCode TransformFinal(ByteString& out, const void* in, std::size_t length) override;
};

// Builds the key schedule from `length` key bytes (1 to 72; 56 is the usual
// maximum) and attaches it. rc::kInvalidParameter for a bad length,
// rc::kOutOfMemory when memory runs out (the object stays unkeyed). An object
// is keyed once: keying it again is a programming error.
ResultCode KeyWithBytes(BlowfishCipher& cipher, const void* key, std::size_t length) noexcept;

}  // namespace qor
