// The in-memory image of the state file: schedule values, the queued
// regular-message rows with their counts and the queued UI actions. Every
// operation that changes the record writes the file back; the recording
// operations first reload the file when another process changed it. A save
// writes only what changed when the file still holds what this process wrote
// last, and the whole file otherwise.
//
// The record has no lock of its own: callers hold the engine lock, which is
// shared by every process that uses the same state file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/errors/ResultCode.h"
#include "runtime/streams/FileOperations.h"
#include "runtime/strings/WideString.h"
#include "state/StateFileImage.h"
#include "state/StateFileRollback.h"
#include "state/StateMaps.h"
#include "state/Schedule.h"

namespace qor {

class Stream;
class StateFileTimes;

// Between 1601-01-01 and 1970-01-01, in 100-nanosecond units.
constexpr std::uint64_t kEpochOffset1970 = 116444736000000000ULL;

// What the record takes in, whoever wrote the file. A queue that stays
// offline for months holds a few distinct rows (one per licence type,
// components, version and expiry flag; their counts grow, not their number)
// and a few hundred UI actions a day; the caps lie far above that, and keep a
// file that someone else filled from making every host load without end.
// In the file a row takes about 125 bytes and a UI action about 63.
constexpr std::size_t kMaxRegularMessages = 10000;  // about 1.2 MB of file
// The most one batch can carry: its count has 16 bits. About 4 MB of file.
constexpr std::size_t kMaxUiActions = 65535;
// Elements that start beyond this many bytes of the file are not read.
constexpr std::uint64_t kMaxStateFileBytes = 8u << 20;

// A file clock that moves by ticks moves by at least this much (0.5 ms, the
// finest timer tick of the systems), in 100-nanosecond units: two saves
// stamped closer than that show a file system that stamps every change with
// its own time.
constexpr std::uint64_t kFinestCoarseTick = 5000;

class StateStore {
public:
    StateStore() noexcept;
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    // Writes the record to its path, replacing the file's content.
    ResultCode SaveStateFile() noexcept;
    // The bytes a save writes for the record as it stands.
    ResultCode WholeFileText(ByteString& bytes) const noexcept;
    // Whether the last save wrote only what changed (false after a failed one).
    bool LastSaveSpliced() const noexcept { return lastSaveSpliced_; }
    // Reads the file at `path` into the record (merging; the callers clear the
    // maps first). 0: read to its end; rc::kObjectNotFound: empty or missing
    // file, a new state was started; rc::kMalformedContent: malformed content,
    // what came before the fault stays in the record; other failures from the
    // file layer.
    ResultCode LoadStateFile(const WideChar* path) noexcept;
    // Whether the last load stopped part-way, after the record had taken
    // content from the file: a save now would write less than the file holds.
    bool LoadStoppedPartWay() const noexcept { return loadStoppedPartWay_; }

    // Reload if another process changed the file, merge the row with count 1,
    // save. A new distinct row while kMaxRegularMessages are queued:
    // rc::kRowQueueFull, and nothing changes.
    ResultCode RecordRegularMessage(const RegularMessageRow& row) noexcept;
    ResultCode RecordRegularMessage(std::int32_t licenseType, const WideChar* components, const WideChar* applicationId,
                                    const WideChar* productVersion, std::int32_t hasLicenseExpired,
                                    std::uint8_t licenseExpired) noexcept;
    // rc::kUiReportingOff without any other effect while UI actions are
    // switched off; otherwise reload if changed, add or replace the action,
    // save.
    ResultCode RecordUiAction(std::int64_t epoch, std::int16_t actionId) noexcept;

    // Adds count to an equal row or inserts the row with that count;
    // rc::kRowQueueFull for a new row while kMaxRegularMessages are queued.
    // No save.
    ResultCode MergeRegularMessage(const RegularMessageRow& row, std::int32_t count) noexcept;
    // rc::kUiReportingOff while UI actions are switched off; otherwise inserts
    // the pair or replaces the ACTION_ID of the same EPOCH. While
    // kMaxUiActions are queued a new pair takes the oldest one's place (one
    // older than all of them is the one left out). No save.
    ResultCode AddUiAction(std::int64_t epoch, std::int16_t actionId) noexcept;

    // The first (smallest) row; rc::kObjectNotFound when there is none.
    ResultCode PeekFirstRegularMessage(RegularMessageRow& row, std::int32_t& elementCount) const noexcept;
    ResultCode RemoveFirstRegularMessage() noexcept;
    // The last (largest) row; rc::kObjectNotFound when there is none.
    ResultCode PeekLastRegularMessage(RegularMessageRow& row) const noexcept;
    // The first row after `after` (from the first row when null) that does not
    // come after `upTo`; rc::kObjectNotFound when there is none.
    ResultCode PeekRegularMessageAfter(const RegularMessageRow* after, const RegularMessageRow& upTo,
                                       RegularMessageRow& row, std::int32_t& elementCount) const noexcept;
    // Removes the row equal to `row`; rc::kObjectNotFound when there is none.
    ResultCode RemoveRegularMessage(const RegularMessageRow& row) noexcept;

    // Whether the file was rewritten since this process last saved it: its
    // last-write time differs from the recorded one, or, with the same time,
    // its content differs from what this process wrote. The content is not
    // read when the file's stamp (identity, size, times, change time) is the
    // one it had right after that save and the change time proves that no
    // write since could have kept it (see StateFileWriter.cpp). A failure to
    // read the time is the result.
    ResultCode HasStateFileChanged(bool& changed) noexcept;
    // When the file changed, drops the queued rows and UI actions and reads
    // the file again; the schedule values the file lacks stay as they are,
    // and so does a due time the file still holds as this process last saw it.
    // The recording operations and the worker's cycle start with it.
    ResultCode ReloadIfChanged() noexcept;

    // Delay: at least one hour. UI delay: above ten days switches UI actions
    // off (clears them, -1, saves); otherwise at least one hour.
    void SetDelay(std::int64_t value) noexcept;
    void SetUiDelay(std::int64_t value) noexcept;

    void ClearRegularMessages() noexcept {
        regularMessages_.clear();
        ForgetRowChanges();
    }
    void ClearUiActions() noexcept {
        uiActions_.clear();
        NoteUiChange(INT64_MIN);
    }

    // Appends the UI-action batch: count (16 bits), then per action its
    // ACTION_ID (16 bits) and EPOCH in milliseconds (64 bits), little-endian.
    ResultCode SerializeUiActions(Stream& stream) const noexcept;

    const WideString& Path() const noexcept { return path_; }
    std::uint64_t NextConnection() const noexcept { return nextConnection_; }
    void SetNextConnection(std::uint64_t value) noexcept { nextConnection_ = value; }
    std::int64_t Delay() const noexcept { return delay_; }
    std::uint64_t NextUiConnection() const noexcept { return nextUiConnection_; }
    void SetNextUiConnection(std::uint64_t value) noexcept { nextUiConnection_ = value; }
    // The clock of the schedule: the due times of a new state and of a file
    // that lacks them, and the answers applied to this record. The system's
    // local time until the engine gives its own.
    ScheduleClock& Clock() const noexcept { return *clock_; }
    void SetClock(ScheduleClock& clock) noexcept { clock_ = &clock; }
    std::int64_t UiDelay() const noexcept { return uiDelay_; }
    const RegularMessageMap& RegularMessages() const noexcept { return regularMessages_; }
    const UiActionMap& UiActions() const noexcept { return uiActions_; }
    std::uint64_t RecordedWriteTime() const noexcept { return recordedWriteTime_; }
    bool ApplyAccessList() const noexcept { return applyAccessList_ != 0; }
    // The source of the file's last-write times; null restores the file
    // system's own. The source must outlive the store.
    void SetFileTimes(StateFileTimes* times) noexcept;
    void SetApplyAccessList(bool apply) noexcept { applyAccessList_ = apply ? 1 : 0; }

private:
    friend class StateFileLoad;

    // SetUiDelay without the save, for a value read from the file: a load
    // never writes (the file is open for reading then). True when it
    // switched UI actions off.
    bool TakeUiDelay(std::int64_t value) noexcept;
    // What a save writes: the record's values and maps, for the image.
    StateFileContent Content() const noexcept {
        return StateFileContent{nextConnection_, delay_, nextUiConnection_, uiDelay_, regularMessages_, uiActions_};
    }
    // The save; `checkedJustNow` when the caller found the file unchanged
    // right before, with nothing in between.
    ResultCode Save(bool checkedJustNow) noexcept;
    ResultCode WriteStateFile(bool checkedJustNow);
    // The UI actions from `epoch` on differ from what the file holds.
    void NoteUiChange(std::int64_t epoch) noexcept {
        if (!uiChanged_ || epoch < uiChangedFrom_) uiChangedFrom_ = epoch;
        uiChanged_ = true;
    }
    // Keeps the row's key for the next save, which then compares only the
    // rows named here with the image; past kMaxNamedRowChanges of them, or
    // without the memory for one, it writes the whole file.
    void NoteRowChange(const RegularMessageRow& row) noexcept;
    void ForgetRowChanges() noexcept {
        changedRows_.clear();
        changedRowsNamed_ = false;
    }
    // After a save that left the last-write time unchanged: moves it forward
    // by one tick of the file system; `writeTime` receives the time it has.
    void MoveWriteTimeForward(std::uint64_t timeBefore, std::uint64_t& writeTime) noexcept;
    // After a save's write, through the file still open: gives the file a
    // last-write time of this save's own (see StateFileWriter.cpp). True
    // when the file system kept it; `writeTime` and `stamp` receive what the
    // file has then.
    bool MarkWriteTime(const FileStream& file, std::uint64_t timeBefore, std::uint64_t& writeTime,
                       FileStamp& stamp) noexcept;
    // Applies the rollback record of a save that did not end (see
    // StateFileRollback.h); `applied` when the file was written back.
    ResultCode RecoverInterruptedSave(bool& applied) noexcept;
    // HasStateFileChanged after its write-back of a save that did not end.
    ResultCode DiffersFromLastSave(bool& changed) noexcept;
    // Whether the file's bytes still equal what this process last wrote.
    ResultCode ContentMatchesLastWrite(bool& matches) noexcept;
    // After a save: keeps the file's stamp (none when it could not be read),
    // and learns from it whether the file system stamps changes finely.
    void KeepSavedStamp(const FileStamp* stamp, bool marked) noexcept;
    void NoteFileSchedule() noexcept {
        fileNextConnection_ = nextConnection_;
        fileNextUiConnection_ = nextUiConnection_;
    }

    WideString path_;
    std::uint64_t nextConnection_ = kNever;
    std::int64_t delay_ = kOneHour;
    std::uint64_t nextUiConnection_ = kNever;
    std::int64_t uiDelay_ = -1;
    // The due times as the file held them after this process's last load or
    // save. A reload that finds one unchanged keeps this process's value of
    // it, which the worker may have moved on in memory since: another
    // process's write that only carried the old value on does not bring a
    // due time back that has passed here.
    std::uint64_t fileNextConnection_ = kNever;
    std::uint64_t fileNextUiConnection_ = kNever;
    ScheduleClock* clock_ = &SystemScheduleClock();
    RegularMessageMap regularMessages_;
    UiActionMap uiActions_;
    std::uint64_t recordedWriteTime_ = kNever;
    std::uint8_t applyAccessList_ = 0;
    StateFileTimes* fileTimes_;
    // The smallest step of the last-write time that the file system kept.
    std::uint64_t timeStep_ = 1;

    // The bytes of this process's last successful save, with each element's
    // place in them: a writer that rewrites the file within the file system's
    // time granularity leaves the last-write time unchanged, so the content is
    // compared as well; and a save splices its changes into them.
    StateFileImage image_;
    // Set when UI actions changed since the last save, from which EPOCH on.
    bool uiChanged_ = false;
    std::int64_t uiChangedFrom_ = 0;
    bool lastSaveSpliced_ = false;
    // The file's stamp right after this process's last successful save. A
    // write since then leaves the same stamp only within one tick of a
    // coarse change-time clock: with fine change times (learned from two
    // saves of this process) it never does; otherwise one comparison of the
    // content made after that tick has passed (verified) proves it.
    FileStamp savedStamp_;
    bool hasSavedStamp_ = false;
    bool savedStampVerified_ = false;
    bool fineChangeTimes_ = false;
    // The saved last-write time is the mark of that save: a write since
    // would have changed it.
    bool savedMarked_ = false;
    // The file system rounded a mark away once: no other is tried.
    bool marksRefused_ = false;
    // The rows whose count changed, or that were added or removed, since the
    // last save, while changedRowsNamed_ says they are all named here.
    std::vector<RegularMessageRow, HeapAllocator<RegularMessageRow>> changedRows_;
    bool changedRowsNamed_ = false;
    // Set while the file is being read: the rows it merges are not named as
    // changes (the next save writes the whole file), and the UI actions'
    // cap is traced once by the load, not per action.
    bool loading_ = false;
    bool loadStoppedPartWay_ = false;
    // Where this file's rollback records lie (StateFileRollback.h).
    RollbackPlaces rollbackPlaces_;
};

}  // namespace qor
