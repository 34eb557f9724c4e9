// The rollback record of a save: the bytes the save is about to overwrite in
// place, written beside the state file before the in-place write and made
// void right after it. A process killed while it writes in place leaves the new
// bytes up to some point and the old ones after it; the next process that
// takes the lock finds the record and writes the old bytes back, so the file
// holds again what the last completed save wrote. After a completed save the
// file's bytes are those of the save alone, as without a record.
//
// The record is "<state file>.rollback" in the state file's folder; the file
// stays, made void (its first bytes zero) between saves, and is kept open by
// each store, since creating and removing a file on every save would cost
// more than the save. Where
// that folder cannot be written, it goes to a folder of this user's own
// (RollbackFolder.h) as ".qor-state-<check value of the lock name>.rollback";
// it then protects against this user's kills only, since another user's
// process does not look there. Where neither can be written no record is
// made, and the save goes on in place without one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/streams/FileStream.h"
#include "runtime/strings/WideString.h"

namespace qor {

ResultCode RollbackRecordPath(const WideString& statePath, WideString& out) noexcept;

// Where a state file's records lie, the name that ties a record to its file
// (worked out once per state path), and the record files this store holds
// open: [0] beside the state file, [1] in this user's own folder.
class RollbackPlaces {
public:
    // Makes them for `statePath` unless they were made for it already.
    ResultCode For(const WideString& statePath) noexcept;
    // Empty for [1] when this user has no folder of its own.
    const WideString& Path(int place) const noexcept { return paths_[place]; }
    // The state file's lock name, its UTF-16 units little-endian.
    const ByteString& Name() const noexcept { return name_; }
    // The record file of `place`, opened on first use: for writing (created
    // when missing) when `forWriting`, else only when it exists. Null when it
    // cannot be opened so.
    FileStream* Record(int place, bool forWriting, bool applyAccessList) noexcept;
    // Whether the recovery just found or left the record of `place` without
    // a valid head: the save that follows under the same lock then writes
    // its record without making it void first. Taking the note clears it.
    void NoteVoid(int place, bool isVoid) noexcept { knownVoid_[place] = isVoid; }
    bool TakeKnownVoid(int place) noexcept {
        const bool known = knownVoid_[place];
        knownVoid_[place] = false;
        return known;
    }

private:
    bool made_ = false;
    WideString statePath_;
    WideString paths_[2];
    ByteString name_;
    FileStream records_[2];
    bool writable_[2] = {false, false};
    bool knownVoid_[2] = {false, false};
};

class StateFileRollback {
public:
    StateFileRollback() noexcept = default;
    StateFileRollback(const StateFileRollback&) = delete;
    StateFileRollback& operator=(const StateFileRollback&) = delete;

    // Records a save that overwrites the old bytes [from, to) of `oldBytes`
    // (the file's oldSize bytes now) and leaves newSize bytes. With
    // applyAccessList the record gets the state file's access list, so that
    // every user that may write the file may also apply and remove it. False
    // when no record could be written (no folder takes it): the save goes on
    // without.
    bool Write(RollbackPlaces& places, const WideString& statePath, bool applyAccessList, const char* oldBytes,
               std::size_t oldSize, std::size_t from, std::size_t to, std::size_t newSize) noexcept;
    // After a completed in-place write: makes the record void. Fails when
    // it stays valid: the next recovery would then undo the save, which must
    // therefore report failure. A failed write keeps its record for the next
    // recovery.
    ResultCode Drop() noexcept;
    bool IsWritten() const noexcept { return record_ != nullptr; }

private:
    FileStream* record_ = nullptr;
    std::size_t length_ = 0;
};

// Under the lock, before the state file is read or written: applies a record
// that a save left behind, then makes it void. A record that is incomplete
// (the save was killed while writing it, before the file was touched) or that
// no longer fits the file (its first bytes or its size are not what the save
// left) is made void without effect. `applied` tells whether the file was
// written back. Fails when a record was applied but cannot be made void, so
// that no later save is undone by it.
ResultCode RecoverInterruptedSave(RollbackPlaces& places, const WideString& statePath, bool applyAccessList,
                                  bool& applied) noexcept;

}  // namespace qor
