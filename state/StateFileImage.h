// The bytes of the state file as this process last wrote them, with the place
// of every element's line in them. A save that knows the file still holds
// these bytes changes only the lines whose element changed: it writes them
// and moves the bytes after them, copied from here, instead of formatting and
// writing the whole file again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"
#include "state/HeapAllocator.h"
#include "state/StateFileRowIndex.h"
#include "state/StateMaps.h"

namespace qor {

class SeekableStream;

// What the file holds, as the image formats it: the schedule values, the
// queued rows and the queued UI actions. The record hands it over for each
// save; the maps are its own and must not change while the image reads them.
struct StateFileContent {
    std::uint64_t nextConnection;
    std::int64_t delay;
    std::uint64_t nextUiConnection;
    std::int64_t uiDelay;
    const RegularMessageMap& rows;
    const UiActionMap& uiActions;
};

// One UI action's line: its EPOCH and where it starts, counted from the first
// action's line.
struct StateFileActionLine {
    std::int64_t epoch;
    std::uint32_t offset;
};

// What a spliced save changes: old byte ranges of the image and the new lines
// that replace them, and the image's line index after the save. Made before
// the file is touched, so that a failure leaves the image as it was; applying
// it afterwards allocates nothing.
class StateFileSplice {
public:
    // The number of bytes after the save.
    std::uint32_t NewSize() const noexcept { return newSize_; }
    // Where the first changed byte lies; the old size when nothing changed.
    std::uint32_t FirstChange() const noexcept { return pieces_.empty() ? newSize_ : pieces_.front().start; }
    bool IsEmpty() const noexcept { return pieces_.empty(); }
    // Where the old bytes that the write covers end: the last change's end
    // when the size stays (the bytes after it keep their place and are not
    // written), else the old end (they move).
    std::uint32_t OverwrittenEnd(std::uint32_t oldSize) const noexcept {
        return pieces_.empty() || newSize_ != oldSize ? oldSize : pieces_.back().end;
    }

private:
    friend class StateFileImage;

    // Image bytes [start, end) are replaced by text_[textStart, textStart + textLength).
    struct Piece {
        std::uint32_t start, end, textStart, textLength;
    };
    std::vector<Piece, HeapAllocator<Piece>> pieces_;
    ByteString text_;
    std::uint32_t newSize_ = 0;
    std::uint32_t usageLength_ = 0;
    // Rows: each changed row's new line (a zero length: removed), applied
    // to the index one by one.
    struct RowChange {
        const RegularMessageRow* row;
        StateFileRowLine line;
        bool inImage;
        bool inRecord;
    };
    std::vector<RowChange, HeapAllocator<RowChange>> rowChanges_;
    std::uint32_t rowsLength_ = 0;
    // Actions: the index keeps its first keptActions_ entries; the lines of
    // newActions_ follow them.
    std::size_t keptActions_ = 0;
    std::vector<StateFileActionLine, HeapAllocator<StateFileActionLine>> newActions_;
    std::uint32_t actionsLength_ = 0;
};

class StateFileImage {
public:
    // The bytes of the last successful save; empty before the first.
    const ByteString& Bytes() const noexcept { return bytes_; }
    bool HasBytes() const noexcept { return hasBytes_; }
    // Whether a save may splice: the file held exactly these bytes after this
    // process's last save, and nothing since (a load, a failure) says otherwise.
    bool CanSplice() const noexcept { return canSplice_; }
    // Keeps the bytes (they are still what this process last wrote) but makes
    // the next save write the whole file.
    void Forget() noexcept { canSplice_ = false; }

    // The whole file for the content, with its line index. Content whose file
    // would not be indexable (over 4 GiB) gives an image that cannot splice.
    ResultCode Compose(const StateFileContent& content) noexcept;

    // What turns these bytes into the file for the content: the USAGE line is
    // compared with the content; so are the rows named as changed since the
    // last save (every row that changed must be among them); the UI actions
    // are taken anew
    // from EPOCH `uiChangedFrom` on when `uiChanged` is set, and otherwise
    // kept. Reserves what applying it needs.
    ResultCode PlanSplice(const StateFileContent& content, const RegularMessageRow* changedRows,
                          std::size_t changedCount, bool uiChanged, std::int64_t uiChangedFrom,
                          StateFileSplice& splice) noexcept;
    // Writes the planned change into a file that holds these bytes, in one
    // write: the new lines, the bytes between them, and the bytes after the
    // last one when they move; bytes after it that keep their place are not
    // written again. An empty change writes the closing line again, so
    // that the file's last-write time moves as with any save. Then sets the size.
    ResultCode WriteSplice(SeekableStream& file, const StateFileSplice& splice) const noexcept;
    // After a successful WriteSplice: the image becomes the file's new bytes
    // (the content must be as it was planned from).
    // An index that cannot take a new row for lack of memory makes the image
    // one that cannot splice: its bytes stay right.
    void ApplySplice(StateFileSplice& splice) noexcept;

private:
    ByteString bytes_;
    bool hasBytes_ = false;
    bool canSplice_ = false;
    // Line starts: USAGE, the first row, the first action, </ROOT>.
    std::uint32_t usageStart_ = 0;
    std::uint32_t rowsStart_ = 0;
    std::uint32_t actionsStart_ = 0;
    std::uint32_t closingStart_ = 0;
    StateFileRowIndexBox rows_;
    // Ascending EPOCH; offsets from actionsStart_, so that a change before the
    // actions moves none of them.
    std::vector<StateFileActionLine, HeapAllocator<StateFileActionLine>> actions_;
};

}  // namespace qor
