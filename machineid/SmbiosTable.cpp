#include "machineid/SmbiosTable.h"

#include <cstring>

#include "machineid/MachineUuid.h"
#include "runtime/crypto/TextDigests.h"
#include "runtime/errors/QorException.h"

namespace qor {
namespace {

constexpr std::size_t kHeaderLength = 4;  // type, length, handle

// The offset just past the string set that starts at `offset`, or `length`
// when the set does not end inside the table.
std::size_t SkipStringSet(const std::uint8_t* table, std::size_t length, std::size_t offset) noexcept {
    for (std::size_t i = offset; i + 1 < length; ++i) {
        if (table[i] == 0 && table[i + 1] == 0) return i + 2;
    }
    return length;
}

}  // namespace

bool FindSystemUuid(const std::uint8_t* table, std::size_t length, std::uint8_t uuid[kSystemUuidSize]) noexcept {
    if (table == nullptr) return false;
    std::size_t offset = 0;
    while (offset + kHeaderLength <= length) {
        const std::uint8_t type = table[offset];
        const std::size_t formatted = table[offset + 1];
        if (formatted > length - offset) return false;
        if (type == kSystemInformationType) {
            if (formatted < kSystemInformationMinLength) return false;
            std::memcpy(uuid, table + offset + kSystemUuidOffset, kSystemUuidSize);
            return true;
        }
        // The string set search moves on by at least two bytes, so even a
        // damaged length byte of 0 cannot stall the walk.
        offset = SkipStringSet(table, length, offset + formatted);
    }
    return false;
}

ResultCode HardwarePartFromTable(const std::uint8_t* table, std::size_t length, WideString& part) noexcept {
    std::uint8_t uuid[kSystemUuidSize];
    if (!FindSystemUuid(table, length, uuid)) return part.Assign(kNoHardwarePart);
    static_assert(kSystemUuidSize == kUuidSize, "the system UUID has the identifier's text form");
    WideString text;
    ResultCode r = UuidToText(uuid, text);
    if (r < 0) return r;
    return CatchResult([&]() -> ResultCode {
        part = Sha1HexOfText(text.Text(), text.Length());
        return 0;
    });
}

}  // namespace qor
