// Arbitrary bytes into the machine identifier's data file reader, which
// decrypts the file through a cipher stream. The first byte chooses how:
//   0: the rest is the file's encrypted content, as found on disk;
//   1: the rest is the decrypted record (its counted texts), encrypted first,
//      so that the record's layout itself varies;
//   2: the rest is an identifier (UTF-16LE units): written, read back, then
//      read again with one byte of the file changed.
// Every read must end with a result and never read or write out of bounds;
// an identifier that a read accepts, or that was written, must read back
// unchanged from the record WriteIdRecord makes of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "machineid/MachineIdRecord.h"
#include "machineid/StorageKey.h"
#include "runtime/crypto/Blowfish.h"
#include "runtime/crypto/CipherStream.h"
#include "runtime/streams/MemoryStream.h"

using namespace qor;

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

ResultCode ReadFrom(MemoryStream& file, WideString& identifier) {
    Require(file.SetPosition(0, 0) == 0);
    return ReadIdRecord(file, identifier);
}

void RequireRoundTrip(const WideString& identifier) {
    MemoryStream file;
    Require(WriteIdRecord(file, identifier) == 0);
    WideString again;
    Require(ReadFrom(file, again) == 0 && again == identifier);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0] % 3;
    const std::uint8_t* rest = data + 1;
    const std::uint32_t length = static_cast<std::uint32_t>(size - 1);
    MemoryStream file;
    WideString identifier;

    if (mode == 2) {
        WideString written;
        for (std::uint32_t i = 0; i + 1 < length; i += 2)
            Require(written.AppendUnit(static_cast<WideChar>(rest[i] | (rest[i + 1] << 8))) == 0);
        Require(WriteIdRecord(file, written) == 0);
        Require(ReadFrom(file, identifier) == 0 && identifier == written);
        // One changed byte: the read fails or gives some identifier, never more.
        std::uint64_t fileSize = 0;
        Require(file.GetSize(&fileSize) == 0 && fileSize > 0);
        const std::uint32_t at = length >= 2 ? (rest[0] | (rest[1] << 8)) % static_cast<std::uint32_t>(fileSize) : 0;
        std::uint8_t byte = 0;
        Require(file.ReadAt(at, &byte, 1, nullptr) == 0);
        byte ^= length >= 3 && rest[2] != 0 ? rest[2] : 0x80;
        Require(file.WriteAt(at, &byte, 1, nullptr) == 0);
        if (ReadFrom(file, identifier) >= 0) RequireRoundTrip(identifier);
        return 0;
    }

    if (mode == 0) {
        Require(file.Write(rest, length, nullptr) == 0);
    } else {
        BlowfishEncryptor cipher;
        Require(KeyWithStorageKey(cipher) == 0);
        CipherStream encrypting(&file, &cipher, true);
        Require(encrypting.Write(rest, length, nullptr) == 0 && encrypting.Finish() == 0);
    }
    if (ReadFrom(file, identifier) >= 0) RequireRoundTrip(identifier);
    return 0;
}
