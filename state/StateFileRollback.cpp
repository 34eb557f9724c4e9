#include "state/StateFileRollback.h"

#include <cstring>

#include "runtime/base/LittleEndian.h"
#include "runtime/crypto/Crc32.h"
#include "runtime/security/SecurityDescription.h"
#include "runtime/streams/FileOperations.h"
#include "runtime/streams/FileStream.h"
#include "state/RollbackFolder.h"
#include "state/StateFileIo.h"
#include "state/StateFileLocation.h"

namespace qor {
namespace {

// The record: a 56-byte head, the state file's lock name (which names the
// file the record belongs to, as the lock does), then the old bytes [from, to)
// that the save overwrites.
//   0  "QORSRB3\n"
//   8  from, to, old size, new size (64 bits each, little-endian)
//  40  CRC-32 of the old file's first bytes and of the bytes right before
//      `from` (up to kCheckedBytes each); CRC-32 of the name and of the old
//      bytes' first and last kCheckedBytes
//  48  the name's length in UTF-16 units
//  52  CRC-32 of the 52 bytes before it
// The head is written last, after the rest: until it is there the record is
// void, so a process killed while it writes the record leaves none to apply,
// and no check value has to cover all the old bytes (which cost more to
// compute than the save itself for a long file). Records of the format before
// ("QORSRB2\n", head first) are still applied: their check value covers the
// name and all the old bytes.
constexpr char kMagic[8] = {'Q', 'O', 'R', 'S', 'R', 'B', '3', '\n'};
constexpr char kMagicWholeCheck[8] = {'Q', 'O', 'R', 'S', 'R', 'B', '2', '\n'};
constexpr std::size_t kHeadBytes = 56;
// A state file beyond this is saved without a record, and a record that
// claims more is not read.
constexpr std::uint64_t kMostRecordedBytes = 256u << 20;
// A record's name and old bytes up to this size are copied into one write.
constexpr std::size_t kOneWriteBytes = 64 * 1024;
// A record file that held more than this is emptied when it is made void.
constexpr std::uint64_t kKeptRecordBytes = 16u << 20;
constexpr std::uint32_t kMostNameUnits = 32768;
// How much of the unchanged bytes before `from` the record checks: the
// file's beginning and the bytes next to the change, so that a save of a
// long file does not read all of it.
constexpr std::uint64_t kCheckedBytes = 256;

// The windows of the bytes before `from` that the check value covers.
struct CheckedWindows {
    std::uint64_t firstLength, nextStart, nextLength;
};
CheckedWindows WindowsBefore(std::uint64_t from) noexcept {
    CheckedWindows w;
    w.firstLength = from < kCheckedBytes ? from : kCheckedBytes;
    w.nextStart = from - w.firstLength < kCheckedBytes ? w.firstLength : from - kCheckedBytes;
    w.nextLength = from - w.nextStart;
    return w;
}

std::uint32_t CheckValueBefore(const char* bytes, std::uint64_t from) noexcept {
    const CheckedWindows w = WindowsBefore(from);
    return Crc32Update(Crc32OfBytes(bytes, w.firstLength), bytes + w.nextStart, w.nextLength);
}

struct RecordHead {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint64_t oldSize = 0;
    std::uint64_t newSize = 0;
    std::uint32_t prefixCrc = 0;
    std::uint32_t tailCrc = 0;
    std::uint32_t nameUnits = 0;
    // A record of the format before, whose check value covers all old bytes.
    bool wholeCheck = false;
};

// The check value of the name and of the old bytes' ends.
std::uint32_t TailCheckValue(const char* name, std::size_t nameBytes, const char* tail, std::size_t length) noexcept {
    std::uint32_t crc = Crc32OfBytes(name, nameBytes);
    if (length <= 2 * kCheckedBytes) return Crc32Update(crc, tail, length);
    crc = Crc32Update(crc, tail, kCheckedBytes);
    return Crc32Update(crc, tail + length - kCheckedBytes, kCheckedBytes);
}

void EncodeHead(const RecordHead& head, unsigned char (&out)[kHeadBytes]) noexcept {
    std::memset(out, 0, sizeof out);
    std::memcpy(out, kMagic, sizeof kMagic);
    PutLittleEndian<8>(out + 8, head.from);
    PutLittleEndian<8>(out + 16, head.to);
    PutLittleEndian<8>(out + 24, head.oldSize);
    PutLittleEndian<8>(out + 32, head.newSize);
    PutLittleEndian<4>(out + 40, head.prefixCrc);
    PutLittleEndian<4>(out + 44, head.tailCrc);
    PutLittleEndian<4>(out + 48, head.nameUnits);
    PutLittleEndian<4>(out + 52, Crc32OfBytes(out, 52));
}

bool DecodeHead(const unsigned char (&in)[kHeadBytes], RecordHead& head) noexcept {
    head.wholeCheck = std::memcmp(in, kMagicWholeCheck, sizeof kMagicWholeCheck) == 0;
    if ((!head.wholeCheck && std::memcmp(in, kMagic, sizeof kMagic) != 0) ||
        static_cast<std::uint32_t>(GetLittleEndian<4>(in + 52)) != Crc32OfBytes(in, 52))
        return false;
    head.from = GetLittleEndian<8>(in + 8);
    head.to = GetLittleEndian<8>(in + 16);
    head.oldSize = GetLittleEndian<8>(in + 24);
    head.newSize = GetLittleEndian<8>(in + 32);
    head.prefixCrc = static_cast<std::uint32_t>(GetLittleEndian<4>(in + 40));
    head.tailCrc = static_cast<std::uint32_t>(GetLittleEndian<4>(in + 44));
    head.nameUnits = static_cast<std::uint32_t>(GetLittleEndian<4>(in + 48));
    return head.nameUnits <= kMostNameUnits && head.from <= head.to && head.to <= head.oldSize &&
           head.oldSize <= kMostRecordedBytes && head.newSize <= kMostRecordedBytes;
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

// The check value of the file's bytes before `from`, as CheckValueBefore.
ResultCode FileCheckValueBefore(FileStream& file, std::uint64_t from, std::uint32_t& crc) noexcept {
    const CheckedWindows w = WindowsBefore(from);
    unsigned char first[kCheckedBytes];
    unsigned char next[kCheckedBytes];
    ResultCode r = ReadFully(file, 0, first, static_cast<std::uint32_t>(w.firstLength));
    if (r >= 0) r = ReadFully(file, w.nextStart, next, static_cast<std::uint32_t>(w.nextLength));
    if (r < 0) return r;
    crc = Crc32Update(Crc32OfBytes(first, w.firstLength), next, w.nextLength);
    return 0;
}

// Whether the state file is what a save described by `head` leaves when it
// stops part-way or ends: the bytes before `from` as they were (as far as
// the check value covers them), and a size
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
    r = FileCheckValueBefore(file, head.from, crc);
    if (r < 0) return r;
    fits = crc == head.prefixCrc;
    return 0;
}

// A void record: its first bytes zero, so that no recovery takes it. The
// rest stays, so that the next save writes into room the file has already
// (cutting it and growing it again per save costs as much as the write);
// one past the largest state file is emptied.
ResultCode MakeVoid(FileStream& record, std::size_t length) noexcept {
    if (length > kKeptRecordBytes) return record.SetSize(0);
    static const unsigned char kZero[sizeof kMagic] = {};
    return WriteFully(record, 0, kZero, sizeof kZero);
}

}  // namespace

ResultCode RollbackRecordPath(const WideString& statePath, WideString& out) noexcept {
    ResultCode r = out.Assign(statePath);
    if (r < 0) return r;
    return out.Append(u".rollback");
}

ResultCode RollbackPlaces::For(const WideString& statePath) noexcept {
    if (made_ && statePath == statePath_) return 0;
    made_ = false;
    for (int place = 0; place < 2; ++place) {
        (void)records_[place].Close();
        writable_[place] = false;
    }
    WideString lockName;
    ResultCode r = DeriveLockName(statePath.Text(), lockName);
    if (r < 0) return r;
    if (lockName.Length() > kMostNameUnits) return rc::kInvalidParameter;
    r = NameBytes(lockName, name_);
    if (r >= 0) r = RollbackRecordPath(statePath, paths_[0]);
    if (r >= 0) r = statePath_.Assign(statePath);
    if (r < 0) return r;
    if (UserRecordPath(name_, paths_[1]) < 0) paths_[1].Assign(static_cast<const WideChar*>(nullptr));
    made_ = true;
    return 0;
}

FileStream* RollbackPlaces::Record(int place, bool forWriting, bool applyAccessList) noexcept {
    FileStream& record = records_[place];
    if (record.IsOpen() && (writable_[place] || !forWriting)) return &record;
    (void)record.Close();
    writable_[place] = false;
    if (paths_[place].Length() == 0) return nullptr;
    // Every store of the file shares the one record file: others may read,
    // write and remove it while it is open here.
    const FileShare share = FileShare::Read | FileShare::Write | FileShare::Delete;
    if (forWriting) {
        SecurityDescription security;
        if (applyAccessList && BuildStateFileSecurity(security) < 0) return nullptr;
        if (OpenFileStream(applyAccessList ? &security : nullptr, record, paths_[place].Text(),
                           FileDisposition::OpenAlways, FileAccess::ReadWrite, share) < 0)
            return nullptr;
        writable_[place] = true;
        return &record;
    }
    // A record that is not there (the common case in the user's folder)
    // costs one query by name, not a failed open.
    FileStamp present;
    if (QueryFileStamp(paths_[place].Text(), present) < 0) return nullptr;
    ResultCode r = OpenFileStream(nullptr, record, paths_[place].Text(), FileDisposition::OpenExisting,
                                  FileAccess::ReadWrite, share);
    // Another user's record may be readable only: it is still applied.
    if (r == rc::kAccessDenied)
        r = OpenFileStream(nullptr, record, paths_[place].Text(), FileDisposition::OpenExisting, FileAccess::Read,
                           share);
    if (r < 0) return nullptr;
    writable_[place] = record.CanWrite();
    return &record;
}

bool StateFileRollback::Write(RollbackPlaces& places, const WideString& statePath, bool applyAccessList,
                              const char* oldBytes, std::size_t oldSize, std::size_t from, std::size_t to,
                              std::size_t newSize) noexcept {
    record_ = nullptr;
    if (oldSize > kMostRecordedBytes || newSize > kMostRecordedBytes || from > to || to > oldSize) return false;
    if (places.For(statePath) < 0) return false;
    const ByteString& name = places.Name();
    RecordHead head;
    head.from = from;
    head.to = to;
    head.oldSize = oldSize;
    head.newSize = newSize;
    head.prefixCrc = CheckValueBefore(oldBytes, from);
    head.tailCrc = TailCheckValue(name.Text(), name.Length(), oldBytes + from, to - from);
    head.nameUnits = static_cast<std::uint32_t>(name.Length() / 2);
    unsigned char encoded[kHeadBytes];
    EncodeHead(head, encoded);

    const std::size_t tailBytes = to - from;
    static const unsigned char kZero[sizeof kMagic] = {};
    // The name and a short tail go out in one write.
    ByteString body;
    const bool oneWrite = tailBytes <= kOneWriteBytes && body.Reserve(name.Length() + tailBytes + 1, true) >= 0 &&
                          body.Append(name) >= 0 && body.Append(oldBytes + from, tailBytes) >= 0;
    // Beside the file first; where its folder cannot be written, in this
    // user's own. A record already there (another state file's, under the
    // same name) is made void before its bytes are overwritten.
    for (int place = 0; place < 2; ++place) {
        FileStream* record = places.Record(place, true, applyAccessList);
        if (record == nullptr) continue;
        ResultCode w = places.TakeKnownVoid(place) ? 0 : WriteFully(*record, 0, kZero, sizeof kZero);
        if (w >= 0 && oneWrite) {
            w = WriteFully(*record, kHeadBytes, body.Text(), body.Length());
        } else if (w >= 0) {
            w = WriteFully(*record, kHeadBytes, name.Text(), name.Length());
            if (w >= 0) w = WriteFully(*record, kHeadBytes + name.Length(), oldBytes + from, tailBytes);
        }
        if (w >= 0) w = WriteFully(*record, 0, encoded, kHeadBytes);
        if (w >= 0) {
            record_ = record;
            length_ = kHeadBytes + name.Length() + tailBytes;
            return true;
        }
        (void)MakeVoid(*record, kHeadBytes + name.Length() + tailBytes);
    }
    return false;
}

ResultCode StateFileRollback::Drop() noexcept {
    if (record_ == nullptr) return 0;
    FileStream* record = record_;
    record_ = nullptr;
    return MakeVoid(*record, length_);
}

namespace {

// One place's record: applied when it is complete, belongs to this file and
// fits it; then made void, unless it is another file's. `leftVoid` when it
// has no valid head afterwards.
ResultCode RecoverFrom(FileStream& record, const ByteString& name, const WideString& statePath, bool applyAccessList,
                       bool& applied, bool& leftVoid) noexcept {
    leftVoid = false;
    RecordHead head;
    unsigned char encoded[kHeadBytes];
    // The common case: a void record, or none.
    if (ReadFully(record, 0, encoded, kHeadBytes) < 0) return 0;
    if (std::memcmp(encoded, kMagic, sizeof kMagic) != 0 &&
        std::memcmp(encoded, kMagicWholeCheck, sizeof kMagicWholeCheck) != 0) {
        leftVoid = true;
        return 0;
    }
    bool complete = false;
    ByteString recordedName;
    ByteString tail;
    std::uint64_t size = 0;
    if (record.GetSize(&size) >= 0 && DecodeHead(encoded, head) &&
        size >= kHeadBytes + 2ull * head.nameUnits + (head.to - head.from)) {
        const std::uint32_t nameBytes = 2 * head.nameUnits;
        const std::uint32_t tailBytes = static_cast<std::uint32_t>(head.to - head.from);
        complete = recordedName.SetLength(nameBytes) >= 0 && tail.SetLength(tailBytes) >= 0 &&
                   ReadFully(record, kHeadBytes, recordedName.Data(), nameBytes) >= 0 &&
                   ReadFully(record, kHeadBytes + nameBytes, tail.Data(), tailBytes) >= 0 &&
                   (head.wholeCheck
                        ? Crc32Update(Crc32OfBytes(recordedName.Text(), nameBytes), tail.Text(), tailBytes)
                        : TailCheckValue(recordedName.Text(), nameBytes, tail.Text(), tailBytes)) == head.tailCrc;
    }
    // Another state file's record under the same check value is left alone.
    if (complete &&
        (recordedName.Length() != name.Length() || std::memcmp(recordedName.Text(), name.Text(), name.Length()) != 0))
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
        // Left valid, the record is applied again by the next try.
        if (r < 0) return r;
        if (closed < 0) return closed;
        applied = true;
    }
    const ResultCode r = record.CanWrite() ? MakeVoid(record, static_cast<std::size_t>(size)) : rc::kAccessDenied;
    leftVoid = r >= 0;
    // An applied record that stays valid could later undo a completed save.
    return fits && r < 0 ? r : 0;
}

}  // namespace

ResultCode RecoverInterruptedSave(RollbackPlaces& places, const WideString& statePath, bool applyAccessList,
                                  bool& applied) noexcept {
    applied = false;
    ResultCode r = places.For(statePath);
    if (r < 0) return r;
    for (int place = 0; place < 2 && !applied; ++place) {
        FileStream* record = places.Record(place, false, applyAccessList);
        if (record == nullptr) continue;
        bool leftVoid = false;
        r = RecoverFrom(*record, places.Name(), statePath, applyAccessList, applied, leftVoid);
        places.NoteVoid(place, leftVoid);
        if (r < 0) return r;
    }
    return 0;
}

}  // namespace qor
