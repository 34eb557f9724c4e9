#include "machineid/MachineIdRecord.h"

#include "machineid/StorageKey.h"
#include "runtime/crypto/Blowfish.h"
#include "runtime/crypto/CipherStream.h"
#include "runtime/crypto/TextDigests.h"
#include "runtime/errors/QorException.h"
#include "runtime/streams/StreamValues.h"

namespace qor {
namespace {

ResultCode FirstFailure(ResultCode first, ResultCode next) noexcept { return first < 0 ? first : next; }

ResultCode CheckTextOf(const WideString& identifier, WideString& check) noexcept {
    return CatchResult([&]() -> ResultCode {
        check = Crc32HexOfText(identifier.Text(), identifier.Length());
        return 0;
    });
}

}  // namespace

ResultCode WriteIdRecord(Stream& file, const WideString& identifier) noexcept {
    WideString check;
    ResultCode r = CheckTextOf(identifier, check);
    if (r < 0) return r;
    BlowfishEncryptor cipher;
    r = KeyWithStorageKey(cipher);
    if (r < 0) return r;
    CipherStream stream(&file, &cipher, true);
    r = WriteText(stream, identifier);
    r = FirstFailure(r, WriteText(stream, check));
    // A 32-character identifier fills whole blocks; any other length would
    // leave a partial block that the stream drops unless it is finished.
    return FirstFailure(r, stream.Finish());
}

ResultCode ReadIdRecord(Stream& file, WideString& identifier) noexcept {
    identifier.Assign(nullptr);
    BlowfishDecryptor cipher;
    ResultCode r = KeyWithStorageKey(cipher);
    if (r < 0) return r;
    CipherStream stream(&file, &cipher, false);
    WideString stored;
    r = ReadText(stream, identifier);
    r = FirstFailure(r, ReadText(stream, stored));
    WideString expected;
    const ResultCode checked = CheckTextOf(identifier, expected);
    if (checked < 0) {
        identifier.Assign(nullptr);
        return checked;
    }
    if (expected != stored) {
        identifier.Assign(nullptr);
        return rc::kCheckTextMismatch;
    }
    return r;
}

}  // namespace qor
