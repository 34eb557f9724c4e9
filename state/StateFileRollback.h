// The rollback record of a save: the bytes the save is about to overwrite in
// place, written beside the state file before the in-place write and removed
// right after it. A process killed while it writes in place leaves the new
// bytes up to some point and the old ones after it; the next process that
// takes the lock finds the record and writes the old bytes back, so the file
// holds again what the last completed save wrote. After a completed save the
// file's bytes are those of the save alone, as without a record.
//
// The record is "<state file>.rollback" in the state file's folder. Where
// that folder cannot be written, it goes to a folder of this user's own
// (RollbackFolder.h) as ".qor-state-<check value of the lock name>.rollback";
// it then protects against this user's kills only, since another user's
// process does not look there. Where neither can be written no record is
// made, and the save goes on in place without one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

ResultCode RollbackRecordPath(const WideString& statePath, WideString& out) noexcept;

class StateFileRollback {
public:
    StateFileRollback() noexcept = default;
    StateFileRollback(const StateFileRollback&) = delete;
    StateFileRollback& operator=(const StateFileRollback&) = delete;

    // Records a save that overwrites `oldBytes` (the file's oldSize bytes
    // now) from `from` on and leaves newSize bytes. With applyAccessList the
    // record gets the state file's access list, so that every user that may
    // write the file may also apply and remove it. False when no record could
    // be written (the folder is not writable): the save goes on without.
    bool Write(const WideString& statePath, bool applyAccessList, const char* oldBytes, std::size_t oldSize,
               std::size_t from, std::size_t newSize) noexcept;
    // After a completed in-place write: removes the record (or, where it may
    // not be removed, empties it, which makes it incomplete). Fails when the
    // record stays whole: the next recovery would then undo the save, which
    // must therefore report failure. A failed write keeps its record for the
    // next recovery.
    ResultCode Drop() noexcept;
    bool IsWritten() const noexcept { return written_; }

private:
    WideString recordPath_;
    bool written_ = false;
};

// Under the lock, before the state file is read or written: applies a record
// that a save left behind, then removes it. A record that is incomplete (the
// save was killed while writing it, before the file was touched) or that no
// longer fits the file (its first bytes or its size are not what the save
// left) is removed without effect. `applied` tells whether the file was
// written back. Fails when a record was applied but cannot be removed, so
// that no later save is undone by it.
ResultCode RecoverInterruptedSave(const WideString& statePath, bool applyAccessList, bool& applied) noexcept;

}  // namespace qor
