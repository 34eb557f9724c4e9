// Message digests behind one interface: MD5 (RFC 1321) and SHA-1 (FIPS 180).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/crypto/Sha1Block.h"
#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// Use: Init, any number of Update calls, Final. Init or Reset starts over.
// The order of the virtual operations is fixed.
class HashProvider {
public:
    // Starts a new digest: initial chaining values, zero length, not finalised.
    virtual void Init() noexcept = 0;
    // The same as Init.
    virtual void Reset() noexcept = 0;
    // "MD5" or "SHA1".
    virtual const WideChar* GetName() const noexcept = 0;
    virtual std::uint32_t GetDigestSize() const noexcept = 0;
    virtual ~HashProvider() = default;
    // Feeds bytes. Feeding after Final without a new Init is a programming error.
    virtual void Update(const void* data, std::size_t length) noexcept = 0;
    // Pads, stores and copies out the digest; a second call copies the same
    // digest again. An output shorter than the digest gives
    // rc::kInsufficientBuffer and nothing is written (the digest is not
    // finalised by that call).
    virtual ResultCode Final(void* out, std::size_t length) noexcept = 0;
};

class Md5HashProvider final : public HashProvider {
public:
    static constexpr std::uint32_t kDigestSize = 16;

    Md5HashProvider() noexcept { Init(); }
    // The digested bytes may hold a secret: the object's buffers are wiped.
    ~Md5HashProvider() override;
    void Init() noexcept override;
    void Reset() noexcept override { Init(); }
    const WideChar* GetName() const noexcept override { return u"MD5"; }
    std::uint32_t GetDigestSize() const noexcept override { return kDigestSize; }
    void Update(const void* data, std::size_t length) noexcept override;
    ResultCode Final(void* out, std::size_t length) noexcept override;

private:
    std::uint32_t state_[4];
    // The message length in bits, low word first.
    std::uint32_t bitCount_[2];
    std::uint8_t block_[64];
    std::uint8_t digest_[kDigestSize];
    bool finalised_;
};

class Sha1HashProvider final : public HashProvider {
public:
    static constexpr std::uint32_t kDigestSize = 20;

    // Uses the block function chosen at start-up from the processor's features.
    Sha1HashProvider() noexcept : Sha1HashProvider(Sha1SelectedBlockFunction()) {}
    // Uses the given block function (tests and benchmarks compare the forms).
    explicit Sha1HashProvider(Sha1BlockFunction blockFunction) noexcept;
    // The digested bytes may hold a secret: the object's buffers are wiped.
    ~Sha1HashProvider() override;
    void Init() noexcept override;
    void Reset() noexcept override { Init(); }
    const WideChar* GetName() const noexcept override { return u"SHA1"; }
    std::uint32_t GetDigestSize() const noexcept override { return kDigestSize; }
    // One digest takes at most 2^32 - 1 bytes in total; more is a programming
    // error and ends the process rather than producing a wrong digest.
    void Update(const void* data, std::size_t length) noexcept override;
    ResultCode Final(void* out, std::size_t length) noexcept override;

private:
    std::uint32_t byteCount_;
    std::uint8_t block_[64];
    // The chaining words; after Final they are the digest.
    std::uint32_t state_[5];
    bool finalised_;
    Sha1BlockFunction blockFunction_;
};

}  // namespace qor
