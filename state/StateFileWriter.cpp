// The state file writer. The whole file is formatted line by line and
// written over the old content, which is then cut off after the last line.
// When the file is known to hold what this process wrote last, only the lines
// that changed are formatted: they are spliced into the bytes written last,
// and the file is written from the first changed byte on.
#include "runtime/errors/QorException.h"
#include "runtime/streams/FileOperations.h"
#include "runtime/trace/Trace.h"
#include "state/StateFileImage.h"
#include "state/StateFileIo.h"
#include "state/StateFileRollback.h"
#include "state/StateStore.h"

namespace qor {

namespace {

constexpr std::uint64_t kMostComparedBytes = 256u << 20;

// The file's bytes now, for the rollback record of a whole write; false
// when they cannot be read (the save then goes on without a record).
bool ReadCurrentBytes(const WideString& path, ByteString& bytes) noexcept {
    FileStream file;
    std::uint64_t size = 0;
    if (OpenStateFileForComparison(file, path) < 0 || file.GetSize(&size) < 0 || size > kMostComparedBytes)
        return false;
    if (bytes.SetLength(static_cast<std::size_t>(size)) < 0) return false;
    for (std::uint64_t offset = 0; offset < size;) {
        std::uint32_t got = 0;
        const std::uint64_t left = size - offset;
        (void)file.ReadAt(offset, bytes.Data() + offset, left > (1u << 30) ? (1u << 30) : static_cast<std::uint32_t>(left),
                          &got);
        if (got == 0) return false;
        offset += got;
    }
    return true;
}

// Records the bytes the coming in-place write overwrites: for a splice those
// of the image from its first change to the end of what it writes, for a
// whole write the file's own from the first byte that differs. A write that
// changes no byte needs none.
void RecordOverwrittenBytes(StateFileRollback& rollback, RollbackPlaces& places, const WideString& path,
                            bool applyAccessList,
                            const StateFileImage& image, bool splicing, const StateFileSplice& splice,
                            const StateFileImage& whole) noexcept {
    if (splicing) {
        if (splice.IsEmpty()) return;
        const std::uint32_t oldSize = static_cast<std::uint32_t>(image.Bytes().Length());
        (void)rollback.Write(places, path, applyAccessList, image.Bytes().Text(), oldSize, splice.FirstChange(),
                             splice.OverwrittenEnd(oldSize), splice.NewSize());
        return;
    }
    ByteString old;
    if (!ReadCurrentBytes(path, old)) return;
    const ByteString& now = whole.Bytes();
    std::size_t from = 0;
    const std::size_t common = old.Length() < now.Length() ? old.Length() : now.Length();
    while (from < common && old.Text()[from] == now.Text()[from]) ++from;
    if (from == old.Length() && old.Length() == now.Length()) return;
    (void)rollback.Write(places, path, applyAccessList, old.Text(), old.Length(), from, old.Length(), now.Length());
}

}  // namespace

// A save found a rollback record of another process's save that did not
// end and wrote the old bytes back: the file changed under this process.
ResultCode StateStore::RecoverInterruptedSave(bool& applied) noexcept {
    const ResultCode r = qor::RecoverInterruptedSave(rollbackPlaces_, path_, ApplyAccessList(), applied);
    if (applied) {
        image_.Forget();
        QOR_TRACE(u"rollback a save that did not end was undone path=\"%s\"", path_.Text());
    }
    return r;
}

// Older writers of this file notice another process's write only by its
// last-write time. A save within the same tick of the file system's clock
// leaves that time as it was, and such a writer would then overwrite this
// save. So the time is moved past the one before the save by the smallest
// step that the file system keeps: doubling steps from 100 ns find its tick,
// whatever it is, and the step found is where the next search starts. A
// time moved on earlier falls back to the clock's tick at the next write,
// which may be the very time an older writer holds; so a save whose time is
// not later than the one before it is moved on too, and the file's time
// never goes back while this process saves within one tick.
// Best effort: a file whose time may not be set (another owner's) keeps it.
void StateStore::MoveWriteTimeForward(std::uint64_t timeBefore, std::uint64_t& writeTime) noexcept {
    constexpr std::uint64_t kLargestStep = 1ULL << 36;  // about two hours
    for (std::uint64_t step = timeStep_; step <= kLargestStep; step *= 2) {
        std::uint64_t now = 0;
        if (fileTimes_->Set(path_, timeBefore + step) < 0 || fileTimes_->Read(path_, now) < 0) return;
        writeTime = now;
        if (now > timeBefore) {
            timeStep_ = step;
            return;
        }
    }
}

// A save gives the file a last-write time of its own, its mark: one step of
// 100 ns past both the time its write left and the time before it. Another
// process writes only after this save has released the lock, and the file
// system stamps that write with its clock's time then: within the tick of
// this save's write that is the tick's own time, below the mark; after it,
// the next tick's time, at least half a millisecond on (no timer ticks
// finer), which the mark never reaches, since it moves one step per save
// and is dropped once it runs that far ahead; and a clock without ticks has
// moved on by more than the step while this save ended. So while the file
// has the mark's time, nobody wrote it since, and the check needs no look at
// the content. Older writers that compare times only see every save as a
// new time. A file system that keeps coarser times (seconds, two seconds)
// rounds the mark away: the store then keeps the content comparison, and
// tries no mark again.
bool StateStore::MarkWriteTime(const FileStream& file, std::uint64_t timeBefore, std::uint64_t& writeTime,
                               FileStamp& stamp) noexcept {
    if (marksRefused_) return false;
    const std::uint64_t mark = (writeTime > timeBefore ? writeTime : timeBefore) + 1;
    if (mark - writeTime >= kFinestCoarseTick) return false;
    if (fileTimes_->SetOpen(file, path_, mark) < 0) return false;
    std::uint64_t kept = 0;
    FileStamp after;
    if (fileTimes_->ReadOpen(file, path_, kept, after) < 0) return false;
    writeTime = kept;
    stamp = after;
    if (kept == mark) return true;
    marksRefused_ = true;
    return false;
}

ResultCode StateStore::WholeFileText(ByteString& bytes) const noexcept {
    StateFileImage whole;
    const ResultCode r = whole.Compose(Content());
    if (r < 0) return r;
    return bytes.Assign(whole.Bytes());
}

ResultCode StateStore::SaveStateFile() noexcept { return Save(false); }

ResultCode StateStore::Save(bool checkedJustNow) noexcept {
    lastSaveSpliced_ = false;
    const ResultCode r = CatchResult([&] { return WriteStateFile(checkedJustNow); });
    // After a failure the file may hold anything: the next save writes it
    // whole, and the next check compares its content.
    if (r < 0) {
        image_.Forget();
        hasSavedStamp_ = false;
        savedMarked_ = false;
    } else {
        NoteFileSchedule();
    }
    return r;
}

ResultCode StateStore::WriteStateFile(bool checkedJustNow) {
    // Splicing needs a file that still holds the image, and every row that
    // changed since named: a save that does not follow right on the
    // recordings' own check makes that check itself.
    bool splicing = image_.CanSplice() && changedRowsNamed_;
    if (!checkedJustNow) {
        bool applied = false;
        const ResultCode recovered = RecoverInterruptedSave(applied);
        if (recovered < 0) return recovered;
        if (applied) splicing = false;
    }
    if (splicing && !checkedJustNow) {
        // The write-back above came first, so the check does not repeat it.
        bool changed = true;
        splicing = DiffersFromLastSave(changed) >= 0 && !changed;
    }
    // The new text (or what changes in it) first, so that a formatting
    // failure leaves the file untouched.
    StateFileSplice splice;
    StateFileImage whole;
    ResultCode r = splicing ? image_.PlanSplice(Content(), changedRows_.data(), changedRows_.size(),
                                                uiChanged_, uiChangedFrom_, splice)
                            : whole.Compose(Content());
    if (r < 0) return r;

    FileStream file;
    r = OpenStateFile(file, path_, ApplyAccessList(), StateFileMode::Write);
    if (r < 0) return r;
    // The time before this write, for the checks below; a file that cannot
    // tell it is saved all the same, as a whole.
    std::uint64_t timeBefore = 0;
    FileStamp stampBefore;
    const bool hasTimeBefore = fileTimes_->ReadOpen(file, path_, timeBefore, stampBefore) >= 0;
    if (splicing && (!hasTimeBefore || timeBefore != recordedWriteTime_)) {
        // Written by someone else since the check: the whole file, as always.
        splicing = false;
        r = whole.Compose(Content());
        if (r < 0) return r;
    }
    // The bytes about to be overwritten go to the rollback record first, so
    // that a process killed during the write leaves what the next lock
    // holder needs to write them back.
    StateFileRollback rollback;
    RecordOverwrittenBytes(rollback, rollbackPlaces_, path_, ApplyAccessList(), image_, splicing, splice, whole);
    if (splicing) {
        r = image_.WriteSplice(file, splice);
    } else {
        r = file.SetPosition(0, 0);
        if (r < 0) return r;
        r = file.Write(whole.Bytes().Text(), static_cast<std::uint32_t>(whole.Bytes().Length()), nullptr);
        if (r < 0) return r;
        // Older and longer content ends here.
        r = file.SetSize(file.GetPosition());
    }
    if (r < 0) return r;
    // The time and the stamp after the write, through the file still open.
    std::uint64_t writeTime = 0;
    FileStamp stamp;
    bool hasStamp = fileTimes_->ReadOpen(file, path_, writeTime, stamp) >= 0;
    const bool marked = hasStamp && MarkWriteTime(file, hasTimeBefore ? timeBefore : 0, writeTime, stamp);
    r = file.Close();
    if (r < 0) return r;
    r = rollback.Drop();
    if (r < 0) return r;
    if (!marked) {
        // From one query where the times are the file system's own, now
        // that the file is closed.
        hasStamp = fileTimes_->ReadTimeAndStamp(path_, writeTime, stamp) >= 0;
        if (!hasStamp) {
            r = fileTimes_->Read(path_, writeTime);
            if (r < 0) return r;
        }
        if (hasTimeBefore && writeTime <= timeBefore) {
            MoveWriteTimeForward(timeBefore, writeTime);
            hasStamp = fileTimes_->ReadStamp(path_, stamp) >= 0;
        }
    }
    recordedWriteTime_ = writeTime;
    KeepSavedStamp(hasStamp ? &stamp : nullptr, marked);
    if (splicing)
        image_.ApplySplice(splice);
    else
        image_ = std::move(whole);
    uiChanged_ = false;
    // From this save on, every change to a row is named.
    changedRows_.clear();
    changedRowsNamed_ = true;
    lastSaveSpliced_ = splicing;
    return r;
}

}  // namespace qor
