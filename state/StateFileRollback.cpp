#include "state/StateFileRollback.h"

#include <cstring>

#include "runtime/crypto/Crc32.h"
#include "runtime/security/SecurityDescription.h"
#include "runtime/streams/FileOperations.h"
#include "runtime/streams/FileStream.h"
#include "state/RollbackFolder.h"
#include "state/StateFileIo.h"
#include "state/StateFileLocation.h"

namespace qor {
namespace {

// The record: a 48-byte head, the state file's lock name (which names the
// file the record belongs to, as the lock does), then the old bytes from
// `from` to the old end.
//   0  "QORSRB1\n"
//   8  from, old size, new size (64 bits each, little-endian)
//  32  CRC-32 of the old bytes before `from`; CRC-32 of the name and the old
//      bytes after it
//  40  the name's length in UTF-16 units
//  44  CRC-32 of the 44 bytes before it
constexpr char kMagic[8] = {'Q', 'O', 'R', 'S', 'R', 'B', '1', '\n'};
constexpr std::size_t kHeadBytes = 48;
// A state file beyond this is saved without a record, and a record that
// claims more is not read.
constexpr std::uint64_t kMostRecordedBytes = 256u << 20;
constexpr std::uint32_t kBlockBytes = 64 * 1024;
constexpr std::uint32_t kMostNameUnits = 32768;

void PutLe32(unsigned char* out, std::uint32_t v) noexcept {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutLe64(unsigned char* out, std::uint64_t v) noexcept {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t GetLe32(const unsigned char* in) noexcept {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}
std::uint64_t GetLe64(const unsigned char* in) noexcept {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}

struct RecordHead {
    std::uint64_t from = 0;
    std::uint64_t oldSize = 0;
    std::uint64_t newSize = 0;
    std::uint32_t prefixCrc = 0;
    std::uint32_t tailCrc = 0;
    std::uint32_t nameUnits = 0;
};

void EncodeHead(const RecordHead& head, unsigned char (&out)[kHeadBytes]) noexcept {
    std::memset(out, 0, sizeof out);
    std::memcpy(out, kMagic, sizeof kMagic);
    PutLe64(out + 8, head.from);
    PutLe64(out + 16, head.oldSize);
    PutLe64(out + 24, head.newSize);
    PutLe32(out + 32, head.prefixCrc);
    PutLe32(out + 36, head.tailCrc);
    PutLe32(out + 40, head.nameUnits);
    PutLe32(out + 44, Crc32OfBytes(out, 44));
}

bool DecodeHead(const unsigned char (&in)[kHeadBytes], RecordHead& head) noexcept {
    if (std::memcmp(in, kMagic, sizeof kMagic) != 0 || GetLe32(in + 44) != Crc32OfBytes(in, 44)) return false;
    head.from = GetLe64(in + 8);
    head.oldSize = GetLe64(in + 16);
    head.newSize = GetLe64(in + 24);
    head.prefixCrc = GetLe32(in + 32);
    head.tailCrc = GetLe32(in + 36);
    head.nameUnits = GetLe32(in + 40);
    return head.nameUnits <= kMostNameUnits && head.from <= head.oldSize && head.oldSize <= kMostRecordedBytes && head.newSize <= kMostRecordedBytes;
}

// The lock name's units as little-endian bytes.
ResultCode NameBytes(const WideString& name, ByteString& bytes) noexcept {
    ResultCode r = bytes.SetLength(name.Length() * 2);
    if (r < 0) return r;
    for (std::size_t i = 0; i < name.Length(); ++i) {
        bytes.Data()[2 * i] = static_cast<char>(name.Text()[i] & 0xFF);
        bytes.Data()[2 * i + 1] = static_cast<char>(name.Text()[i] >> 8);
    }
    return 0;
}

// Where a state file's records may lie: beside it, and in this user's own
// folder under a name made from the lock name's check value.
ResultCode UserRecordPath(const ByteString& nameBytes, WideString& out) noexcept {
    ResultCode r = FindUserRollbackFolder(out);
    if (r < 0) return r;
    static const WideChar kHex[] = u"0123456789abcdef";
    const std::uint32_t crc = Crc32OfBytes(nameBytes.Text(), nameBytes.Length());
    WideChar digits[9] = {};
    for (int i = 0; i < 8; ++i) digits[i] = kHex[(crc >> (28 - 4 * i)) & 0xF];
    r = out.Append(u".qor-state-");
    if (r >= 0) r = out.Append(digits);
    if (r >= 0) r = out.Append(u".rollback");
    return r;
}

// Reads exactly `length` bytes at `offset`.
ResultCode ReadFully(FileStream& file, std::uint64_t offset, void* buffer, std::uint32_t length) noexcept {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        std::uint32_t got = 0;
        const ResultCode r = file.ReadAt(offset, bytes, length, &got);
        if (got == 0) return r < 0 ? r : rc::kEndOfData;
        bytes += got;
        offset += got;
        length -= got;
    }
    return 0;
}

ResultCode WriteFully(FileStream& file, std::uint64_t offset, const void* data, std::uint64_t length) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (length > 0) {
        const std::uint32_t part = length > (1u << 30) ? (1u << 30) : static_cast<std::uint32_t>(length);
        std::uint32_t written = 0;
        const ResultCode r = file.WriteAt(offset, bytes, part, &written);
        if (r < 0) return r;
        if (written == 0) return rc::kWriteFault;
        bytes += written;
        offset += written;
        length -= written;
    }
    return 0;
}

// CRC-32 of the file's first `length` bytes.
ResultCode CrcOfFirstBytes(FileStream& file, std::uint64_t length, std::uint32_t& crc) noexcept {
    ByteString block;
    ResultCode r = block.Reserve(kBlockBytes, true);
    if (r < 0) return r;
    crc = 0;
    for (std::uint64_t offset = 0; offset < length;) {
        const std::uint64_t left = length - offset;
        const std::uint32_t part = left < kBlockBytes ? static_cast<std::uint32_t>(left) : kBlockBytes;
        r = ReadFully(file, offset, block.Data(), part);
        if (r < 0) return r;
        crc = Crc32Update(crc, block.Data(), part);
        offset += part;
    }
    return 0;
}

// Whether the state file is what a save described by `head` leaves when it
// stops part-way or ends: the bytes before `from` as they were, and a size
// from the old one up to the larger of the two, or the new one.
ResultCode FileFitsRecord(const WideString& statePath, const RecordHead& head, bool& fits) noexcept {
    fits = false;
    FileStream file;
    if (OpenStateFileForComparison(file, statePath) < 0) return 0;  // gone: nothing to write back into
    std::uint64_t size = 0;
    ResultCode r = file.GetSize(&size);
    if (r < 0) return r;
    const std::uint64_t largest = head.oldSize > head.newSize ? head.oldSize : head.newSize;
    if (size != head.newSize && (size < head.oldSize || size > largest)) return 0;
    std::uint32_t crc = 0;
    r = CrcOfFirstBytes(file, head.from, crc);
    if (r < 0) return r;
    fits = crc == head.prefixCrc;
    return 0;
}

}  // namespace

ResultCode RollbackRecordPath(const WideString& statePath, WideString& out) noexcept {
    ResultCode r = out.Assign(statePath);
    if (r < 0) return r;
    return out.Append(u".rollback");
}

bool StateFileRollback::Write(const WideString& statePath, bool applyAccessList, const char* oldBytes,
                              std::size_t oldSize, std::size_t from, std::size_t newSize) noexcept {
    written_ = false;
    if (oldSize > kMostRecordedBytes || newSize > kMostRecordedBytes || from > oldSize) return false;
    WideString lockName;
    ByteString name;
    if (DeriveLockName(statePath.Text(), lockName) < 0 || lockName.Length() > kMostNameUnits ||
        NameBytes(lockName, name) < 0)
        return false;
    SecurityDescription security;
    if (applyAccessList && BuildStateFileSecurity(security) < 0) return false;
    RecordHead head;
    head.from = from;
    head.oldSize = oldSize;
    head.newSize = newSize;
    head.prefixCrc = Crc32OfBytes(oldBytes, from);
    head.tailCrc = Crc32Update(Crc32OfBytes(name.Text(), name.Length()), oldBytes + from, oldSize - from);
    head.nameUnits = static_cast<std::uint32_t>(lockName.Length());
    unsigned char encoded[kHeadBytes];
    EncodeHead(head, encoded);

    // Beside the file first; where its folder cannot be written, in this
    // user's own.
    for (int place = 0; place < 2; ++place) {
        const ResultCode r = place == 0 ? RollbackRecordPath(statePath, recordPath_) : UserRecordPath(name, recordPath_);
        if (r < 0) continue;
        // A new file, never one found under the name: whatever lies there (a
        // record already dealt with, a link planted by someone else) goes
        // first.
        (void)DeleteFileAt(recordPath_.Text(), true);
        FileStream record;
        if (OpenFileStream(applyAccessList ? &security : nullptr, record, recordPath_.Text(),
                           FileDisposition::CreateNew, FileAccess::Write, FileShare::Read) < 0)
            continue;
        ResultCode w = WriteFully(record, 0, encoded, kHeadBytes);
        if (w >= 0) w = WriteFully(record, kHeadBytes, name.Text(), name.Length());
        if (w >= 0) w = WriteFully(record, kHeadBytes + name.Length(), oldBytes + from, oldSize - from);
        const ResultCode closed = record.Close();
        if (w >= 0 && closed >= 0) {
            written_ = true;
            return true;
        }
        (void)DeleteFileAt(recordPath_.Text(), true);
    }
    return false;
}

ResultCode StateFileRollback::Drop() noexcept {
    if (!written_) return 0;
    written_ = false;
    const ResultCode deleted = DeleteFileAt(recordPath_.Text(), true);
    if (deleted >= 0) return 0;
    // Emptied, it is incomplete, and the next recovery removes it unused.
    FileStream record;
    ResultCode r = OpenFileStream(nullptr, record, recordPath_.Text(), FileDisposition::OpenExisting,
                                  FileAccess::Write, FileShare::Read);
    if (r >= 0) r = record.SetSize(0);
    return r < 0 ? deleted : 0;
}

namespace {

// One place's record: applied when it is complete, belongs to this file and
// fits it; removed unless it is another file's.
ResultCode RecoverFrom(const WideString& recordPath, const ByteString& name, const WideString& statePath,
                       bool applyAccessList, bool& applied) noexcept {
    FileStream record;
    // No record (the common case), or one this process may not read.
    if (OpenFileStream(nullptr, record, recordPath.Text(), FileDisposition::OpenExisting, FileAccess::Read,
                       FileShare::Read | FileShare::Write | FileShare::Delete) < 0)
        return 0;

    RecordHead head;
    bool complete = false;
    ByteString recordedName;
    ByteString tail;
    std::uint64_t size = 0;
    unsigned char encoded[kHeadBytes];
    if (record.GetSize(&size) >= 0 && size >= kHeadBytes && size <= kHeadBytes + 2 * kMostNameUnits + kMostRecordedBytes &&
        ReadFully(record, 0, encoded, kHeadBytes) >= 0 && DecodeHead(encoded, head) &&
        size == kHeadBytes + 2ull * head.nameUnits + (head.oldSize - head.from)) {
        const std::uint32_t nameBytes = 2 * head.nameUnits;
        const std::uint32_t tailBytes = static_cast<std::uint32_t>(head.oldSize - head.from);
        complete = recordedName.SetLength(nameBytes) >= 0 && tail.SetLength(tailBytes) >= 0 &&
                   ReadFully(record, kHeadBytes, recordedName.Data(), nameBytes) >= 0 &&
                   ReadFully(record, kHeadBytes + nameBytes, tail.Data(), tailBytes) >= 0 &&
                   Crc32Update(Crc32OfBytes(recordedName.Text(), nameBytes), tail.Text(), tailBytes) == head.tailCrc;
    }
    (void)record.Close();

    // Another state file's record under the same check value is left alone.
    if (complete && (recordedName.Length() != name.Length() ||
                     std::memcmp(recordedName.Text(), name.Text(), name.Length()) != 0))
        return 0;
    bool fits = false;
    if (complete) {
        const ResultCode r = FileFitsRecord(statePath, head, fits);
        if (r < 0) return r;
    }
    if (fits) {
        FileStream file;
        ResultCode r = OpenStateFile(file, statePath, applyAccessList, StateFileMode::Write);
        if (r < 0) return r;
        r = WriteFully(file, head.from, tail.Text(), tail.Length());
        if (r >= 0) r = file.SetSize(head.oldSize);
        const ResultCode closed = file.Close();
        // Left in place, the record is applied again by the next try.
        if (r < 0) return r;
        if (closed < 0) return closed;
        applied = true;
    }
    const ResultCode r = DeleteFileAt(recordPath.Text(), true);
    // An applied record that stays could later undo a completed save.
    return fits && r < 0 ? r : 0;
}

}  // namespace

ResultCode RecoverInterruptedSave(const WideString& statePath, bool applyAccessList, bool& applied) noexcept {
    applied = false;
    WideString lockName;
    ByteString name;
    ResultCode r = DeriveLockName(statePath.Text(), lockName);
    if (r < 0) return r;
    r = NameBytes(lockName, name);
    if (r < 0) return r;
    WideString recordPath;
    r = RollbackRecordPath(statePath, recordPath);
    if (r < 0) return r;
    r = RecoverFrom(recordPath, name, statePath, applyAccessList, applied);
    if (r < 0 || applied) return r;
    if (UserRecordPath(name, recordPath) < 0) return 0;
    return RecoverFrom(recordPath, name, statePath, applyAccessList, applied);
}

}  // namespace qor
