#include "runtime/crypto/TextDigests.h"

#include "runtime/crypto/Crc32.h"
#include "runtime/crypto/HashProvider.h"
#include "runtime/errors/AssertFailed.h"
#include "runtime/errors/QorException.h"
#include "runtime/strings/Hex.h"
#include "runtime/strings/TextEncoding.h"
#include "runtime/strings/WipeText.h"

namespace qor {
namespace {

// The texts digested may hold a secret (the signing input does), so their
// ANSI copy is wiped before its storage goes back to the heap.
ByteString AnsiFormOf(const WideChar* text, std::size_t count) {
    ByteString bytes;
    if (text != nullptr && count != 0) {
        const ResultCode r = WideToBytes(text, count, TextEncoding::Ansi, bytes);
        if (r < 0) {
            WipeText(bytes);
            ThrowResult(r);
        }
    }
    return bytes;
}

WideString HexDigestOfText(HashProvider& hash, const WideChar* text, std::size_t count) {
    ByteString bytes = AnsiFormOf(text, count);
    const WipeOnExit<ByteString> wipeBytes(bytes);
    std::uint8_t digest[Sha1HashProvider::kDigestSize];
    const std::uint32_t size = hash.GetDigestSize();
    QOR_CHECK(size <= sizeof(digest));
    hash.Init();
    hash.Update(bytes.Text(), bytes.Length());
    ThrowOnFailure(hash.Final(digest, size));
    WideString hex;
    ThrowOnFailure(BytesToHexString(digest, size, hex));
    return hex;
}

}  // namespace

WideString Sha1HexOfText(const WideChar* text, std::size_t count) {
    Sha1HashProvider hash;
    return HexDigestOfText(hash, text, count);
}

WideString Md5HexOfText(const WideChar* text, std::size_t count) {
    Md5HashProvider hash;
    return HexDigestOfText(hash, text, count);
}

std::uint32_t Crc32OfText(const WideChar* text, std::size_t count) {
    ByteString bytes = AnsiFormOf(text, count);
    const WipeOnExit<ByteString> wipeBytes(bytes);
    return Crc32OfBytes(bytes.Text(), bytes.Length());
}

WideString Crc32HexOfText(const WideChar* text, std::size_t count) {
    const std::uint32_t crc = Crc32OfText(text, count);
    const std::uint8_t bigEndian[4] = {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                                       static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
    WideString hex;
    ThrowOnFailure(BytesToHexString(bigEndian, sizeof(bigEndian), hex));
    return hex;
}

}  // namespace qor
