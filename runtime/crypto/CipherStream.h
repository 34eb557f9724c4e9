// A stream filter that encrypts what is written to it, or decrypts what is
// read from it, with a block cipher over another stream. It owns neither the
// underlying stream nor the cipher.
#pragma once

#include <cstdint>

#include "runtime/crypto/BlockCipher.h"
#include "runtime/streams/Stream.h"
#include "runtime/strings/WideString.h"

namespace qor {

class CipherStream final : public Stream {
public:
    // writeMode false: reads decrypt; true: writes encrypt.
    CipherStream(Stream* underlying, BlockCipher* cipher, bool writeMode) noexcept
        : underlying_(underlying), cipher_(cipher), writeMode_(writeMode ? 1 : 0) {}
    CipherStream(const CipherStream&) = delete;
    CipherStream& operator=(const CipherStream&) = delete;

    bool IsOpen() const override { return underlying_ != nullptr && cipher_ != nullptr; }
    bool CanRead() const override { return IsOpen() && writeMode_ == 0 && underlying_->CanRead(); }
    bool CanWrite() const override {
        return IsOpen() && writeMode_ != 0 && underlying_->CanWrite() && endReached_ == 0;
    }

    // Decrypts whole blocks as the underlying stream delivers them; at its end
    // the pending rest goes through the cipher's final transform. Results
    // follow the Stream contract; failures of the underlying stream or the
    // cipher come back unchanged.
    ResultCode Read(void* buffer, std::uint32_t length, std::uint32_t* got, std::uint32_t reserved = 0) override;
    // Encrypts every whole block pending and passes it on in one write; a
    // partial block stays pending and the whole length counts as written.
    // Destroying the stream discards a pending partial block, so writers keep
    // to whole blocks or call Finish.
    ResultCode Write(const void* data, std::uint32_t length, std::uint32_t* written,
                     std::uint32_t reserved = 0) override;

    // Write mode: passes a pending partial block through the cipher's final
    // transform (zero-filled to a whole block) and writes it; the stream then
    // takes no more writes. Nothing pending writes nothing.
    ResultCode Finish();
    // Bytes written but not yet passed on (fewer than one block).
    std::uint32_t PendingLength() const noexcept { return static_cast<std::uint32_t>(pending_.Length()); }

private:
    Stream* underlying_;
    BlockCipher* cipher_;
    ByteString pending_;
    ByteString ready_;
    std::uint8_t endReached_ = 0;
    std::uint8_t writeMode_;
};

}  // namespace qor
