#include "state/StateStore.h"

#include <cstring>

#include "runtime/base/LittleEndian.h"
#include "runtime/errors/QorException.h"
#include "runtime/streams/FileStream.h"
#include "runtime/streams/Stream.h"
#include "runtime/sync/Clock.h"
#include "runtime/trace/Trace.h"
#include "state/StateFileIo.h"

namespace qor {
namespace {

constexpr std::uint32_t kComparisonBlockBytes = 64 * 1024;
// Longer than any tick of a file system's change-time clock (2 s on FAT)
// plus the clock's own: a write after this much time past a stamp's change
// time gets another one.
constexpr std::uint64_t kSettledChangeTime = 3 * kTimeUnitsPerSecond;

// A recording changes one row and the worker removes one; a save after more
// changes than this writes the whole file.
constexpr std::size_t kMaxNamedRowChanges = 64;

}  // namespace

// ---- The store ---------------------------------------------------------

StateStore::StateStore() noexcept : fileTimes_(&FileSystemStateFileTimes()) {}

void StateStore::SetFileTimes(StateFileTimes* times) noexcept {
    fileTimes_ = times != nullptr ? times : &FileSystemStateFileTimes();
    timeStep_ = 1;
    marksRefused_ = false;
}

// ---- Map operations ----------------------------------------------------

void StateStore::NoteRowChange(const RegularMessageRow& row) noexcept {
    if (!changedRowsNamed_) return;
    if (loading_ || changedRows_.size() >= kMaxNamedRowChanges) {
        ForgetRowChanges();
        return;
    }
    const ResultCode r = CatchResult([&]() -> ResultCode {
        RegularMessageRow copy;
        const ResultCode assigned = copy.Assign(row);
        if (assigned < 0) return assigned;
        changedRows_.push_back(std::move(copy));
        return 0;
    });
    if (r < 0) ForgetRowChanges();
}

ResultCode StateStore::MergeRegularMessage(const RegularMessageRow& row, std::int32_t count) noexcept {
    return CatchResult([&]() -> ResultCode {
        NoteRowChange(row);
        // A file this library wrote lists its rows in key order, and a host's
        // new row mostly sorts after the queued ones: one comparison with the
        // last row places such a row without a search.
        const RegularMessageOrder before;
        const bool last = regularMessages_.empty() || before(regularMessages_.rbegin()->first, row);
        const auto at = last ? regularMessages_.end() : regularMessages_.lower_bound(row);
        if (at != regularMessages_.end() && !before(row, at->first)) {
            // 32-bit count, wrapping like the stored value does.
            at->second = static_cast<std::int32_t>(static_cast<std::uint32_t>(at->second) +
                                                   static_cast<std::uint32_t>(count));
            return 0;
        }
        if (regularMessages_.size() >= kMaxRegularMessages) return rc::kRowQueueFull;
        // The key is copied into the new node itself; lack of memory for its
        // texts throws, and the map is left as it was.
        regularMessages_.emplace_hint(at, row, count);
        return 0;
    });
}

ResultCode StateStore::AddUiAction(std::int64_t epoch, std::int16_t actionId) noexcept {
    if (uiDelay_ < 0) return rc::kUiReportingOff;
    if (uiActions_.size() >= kMaxUiActions && uiActions_.find(epoch) == uiActions_.end()) {
        const std::int64_t oldest = uiActions_.begin()->first;
        if (!loading_)
            QOR_TRACE(u"record UI actions at their cap of %u: the oldest is dropped",
                      static_cast<unsigned>(kMaxUiActions));
        if (epoch < oldest) return 0;
        uiActions_.erase(uiActions_.begin());
        NoteUiChange(oldest);
    }
    NoteUiChange(epoch);
    return CatchResult([&]() -> ResultCode {
        // The file lists actions in ascending EPOCH, and a host records the
        // newest: both go to the end without a search.
        if (!uiActions_.empty() && uiActions_.rbegin()->first < epoch)
            uiActions_.emplace_hint(uiActions_.end(), epoch, actionId);
        else
            uiActions_[epoch] = actionId;
        return 0;
    });
}

ResultCode StateStore::PeekFirstRegularMessage(RegularMessageRow& row, std::int32_t& elementCount) const noexcept {
    if (regularMessages_.empty()) return rc::kObjectNotFound;
    const auto& first = *regularMessages_.begin();
    ResultCode r = row.Assign(first.first);
    if (r < 0) return r;
    elementCount = first.second;
    return 0;
}

ResultCode StateStore::RemoveFirstRegularMessage() noexcept {
    if (regularMessages_.empty()) return rc::kObjectNotFound;
    NoteRowChange(regularMessages_.begin()->first);
    regularMessages_.erase(regularMessages_.begin());
    return 0;
}

ResultCode StateStore::PeekLastRegularMessage(RegularMessageRow& row) const noexcept {
    if (regularMessages_.empty()) return rc::kObjectNotFound;
    return row.Assign(regularMessages_.rbegin()->first);
}

ResultCode StateStore::PeekRegularMessageAfter(const RegularMessageRow* after, const RegularMessageRow& upTo,
                                               RegularMessageRow& row, std::int32_t& elementCount) const noexcept {
    const auto found = after != nullptr ? regularMessages_.upper_bound(*after) : regularMessages_.begin();
    if (found == regularMessages_.end() || RegularMessageOrder()(upTo, found->first)) return rc::kObjectNotFound;
    ResultCode r = row.Assign(found->first);
    if (r < 0) return r;
    elementCount = found->second;
    return 0;
}

ResultCode StateStore::RemoveRegularMessage(const RegularMessageRow& row) noexcept {
    NoteRowChange(row);
    return regularMessages_.erase(row) != 0 ? 0 : rc::kObjectNotFound;
}

void StateStore::SetDelay(std::int64_t value) noexcept { delay_ = BoundedDelay(value); }

void StateStore::SetUiDelay(std::int64_t value) noexcept {
    if (TakeUiDelay(value)) (void)SaveStateFile();
}

bool StateStore::TakeUiDelay(std::int64_t value) noexcept {
    if (SwitchesUiOff(value)) {
        ClearUiActions();
        uiDelay_ = -1;
        return true;
    }
    uiDelay_ = BoundedUiDelay(value);
    return false;
}

ResultCode StateStore::SerializeUiActions(Stream& stream) const noexcept {
    unsigned char head[2];
    PutLittleEndian<2>(head, static_cast<std::uint16_t>(uiActions_.size() & 0xFFFFu));
    ResultCode r = stream.Write(head, sizeof head, nullptr);
    if (r < 0) return r;
    for (const auto& action : uiActions_) {
        unsigned char item[10];
        PutLittleEndian<2>(item, static_cast<std::uint16_t>(action.second));
        PutLittleEndian<8>(item + 2, static_cast<std::uint64_t>(action.first / 10000));
        r = stream.Write(item, sizeof item, nullptr);
        if (r < 0) return r;
    }
    return 0;
}

// ---- Change detection and recording -------------------------------------

void StateStore::KeepSavedStamp(const FileStamp* read, bool marked) noexcept {
    savedMarked_ = marked && read != nullptr;
    if (read == nullptr) {
        hasSavedStamp_ = false;
        return;
    }
    const FileStamp& stamp = *read;
    if (hasSavedStamp_ && (stamp.device != savedStamp_.device || stamp.fileId != savedStamp_.fileId))
        fineChangeTimes_ = false;
    else if (hasSavedStamp_ && stamp.change > savedStamp_.change &&
             stamp.change - savedStamp_.change < kFinestCoarseTick)
        fineChangeTimes_ = true;
    savedStamp_ = stamp;
    hasSavedStamp_ = true;
    savedStampVerified_ = false;
}

ResultCode StateStore::ContentMatchesLastWrite(bool& matches) noexcept {
    matches = false;
    if (!image_.HasBytes()) return 0;
    FileStream file;
    // When the file cannot be read here, it counts as changed: the reload
    // that follows reports the fault.
    if (OpenStateFileForComparison(file, path_) < 0) return 0;
    std::uint64_t size = 0;
    if (file.GetSize(&size) < 0 || size != image_.Bytes().Length()) return 0;
    const char* expected = image_.Bytes().Text();
    // Large blocks keep the number of reads of a long file small; without
    // the memory for them, the small block on the stack does.
    char smallBlock[4096];
    char* block = smallBlock;
    std::uint32_t blockBytes = sizeof smallBlock;
    ByteString largeBlock;
    if (size > sizeof smallBlock && largeBlock.Reserve(kComparisonBlockBytes, true) >= 0) {
        block = largeBlock.Data();
        blockBytes = kComparisonBlockBytes;
    }
    std::uint64_t offset = 0;
    while (offset < size) {
        const std::uint64_t left = size - offset;
        const std::uint32_t want = left < blockBytes ? static_cast<std::uint32_t>(left) : blockBytes;
        std::uint32_t got = 0;
        ResultCode r = file.ReadAt(offset, block, want, &got);
        if (r < 0 || got == 0) return 0;
        if (std::memcmp(block, expected + offset, got) != 0) return 0;
        offset += got;
    }
    matches = true;
    return 0;
}

ResultCode StateStore::HasStateFileChanged(bool& changed) noexcept {
    changed = true;
    bool applied = false;
    ResultCode recovered = RecoverInterruptedSave(applied);
    if (recovered < 0 || applied) return recovered;
    return DiffersFromLastSave(changed);
}

ResultCode StateStore::DiffersFromLastSave(bool& changed) noexcept {
    changed = true;
    // The time first: a write after it is stamped at it or later.
    const std::uint64_t now = GetSystemTimeNow();
    std::uint64_t writeTime = 0;
    FileStamp stamp;
    bool hasStamp = true;
    ResultCode r = fileTimes_->ReadTimeAndStamp(path_, writeTime, stamp);
    if (r < 0) {
        hasStamp = false;
        r = fileTimes_->Read(path_, writeTime);
        if (r < 0) return r;
    }
    if (writeTime != recordedWriteTime_) return 0;
    bool verifyOnMatch = false;
    if (hasSavedStamp_ && hasStamp && stamp == savedStamp_) {
        if (savedMarked_ || fineChangeTimes_ || savedStampVerified_) {
            changed = false;
            return 0;
        }
        verifyOnMatch = now > savedStamp_.change && now - savedStamp_.change > kSettledChangeTime;
    }
    bool matches = false;
    r = ContentMatchesLastWrite(matches);
    if (r < 0) return r;
    changed = !matches;
    if (matches && verifyOnMatch) savedStampVerified_ = true;
    return 0;
}

ResultCode StateStore::ReloadIfChanged() noexcept {
    bool changed = true;
    ResultCode r = HasStateFileChanged(changed);
    if (r < 0) return r;
    if (!changed) return 0;
    QOR_TRACE(u"reload state file changed by another process path=\"%s\"", path_.Text());
    ClearRegularMessages();
    ClearUiActions();
    // The schedule values are kept: what the file lacks stays as it is.
    const std::uint64_t ownNext = nextConnection_;
    const std::uint64_t ownNextUi = nextUiConnection_;
    const std::uint64_t knownNext = fileNextConnection_;
    const std::uint64_t knownNextUi = fileNextUiConnection_;
    r = LoadStateFile(path_.Text());
    // The other writer did not change a due time it still holds as this
    // process last saw it: this process's own move of it stands.
    nextConnection_ = DueTimeAfterReload(nextConnection_, knownNext, ownNext);
    nextUiConnection_ = DueTimeAfterReload(nextUiConnection_, knownNextUi, ownNextUi);
    return r < 0 ? r : 0;
}

ResultCode StateStore::RecordRegularMessage(const RegularMessageRow& row) noexcept {
    ResultCode r = ReloadIfChanged();
    if (r < 0) return r;
    r = MergeRegularMessage(row, 1);
    if (r < 0) return r;
    // Unchanged on disk, or reloaded (the save is whole then).
    return Save(true);
}

ResultCode StateStore::RecordRegularMessage(std::int32_t licenseType, const WideChar* components,
                                            const WideChar* applicationId, const WideChar* productVersion,
                                            std::int32_t hasLicenseExpired, std::uint8_t licenseExpired) noexcept {
    RegularMessageRow row;
    ResultCode r =
        row.Assign(licenseType, components, applicationId, productVersion, hasLicenseExpired, licenseExpired);
    if (r < 0) return r;
    return RecordRegularMessage(row);
}

ResultCode StateStore::RecordUiAction(std::int64_t epoch, std::int16_t actionId) noexcept {
    if (uiDelay_ < 0) return rc::kUiReportingOff;
    ResultCode r = ReloadIfChanged();
    if (r < 0) return r;
    // The reloaded file may have switched UI actions off: nothing is added
    // and nothing written then.
    r = AddUiAction(epoch, actionId);
    if (r < 0 || r == rc::kUiReportingOff) return r;
    return Save(true);
}

}  // namespace qor
