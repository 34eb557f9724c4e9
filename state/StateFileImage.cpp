#include "state/StateFileImage.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "runtime/errors/QorException.h"
#include "runtime/streams/SeekableStream.h"
#include "state/StateFileText.h"

namespace qor {
namespace {

// Offsets are kept in 32 bits; a file beyond that is written whole.
constexpr std::size_t kMaxIndexedBytes = std::numeric_limits<std::uint32_t>::max() - 1;

std::uint32_t Offset(std::size_t value) noexcept { return static_cast<std::uint32_t>(value); }

ResultCode AppendUsage(ByteString& out, const StateFileContent& content) noexcept {
    return AppendUsageLine(out, content.nextConnection, content.delay, content.nextUiConnection, content.uiDelay);
}

bool ActionBefore(const StateFileActionLine& line, std::int64_t epoch) noexcept { return line.epoch < epoch; }

}  // namespace

ResultCode StateFileImage::Compose(const StateFileContent& content) noexcept {
    return CatchResult([&]() -> ResultCode {
        canSplice_ = false;
        hasBytes_ = false;
        bytes_.Assign(static_cast<const char*>(nullptr));
        rows_.Reset();
        actions_.clear();
        const auto& rows = content.rows;
        const auto& actions = content.uiActions;
        ResultCode r = bytes_.Reserve(256 + rows.size() * 160 + actions.size() * 56, false);
        if (r < 0) return r;
        r = AppendOpeningLines(bytes_);
        if (r < 0) return r;
        usageStart_ = Offset(bytes_.Length());
        r = AppendUsage(bytes_, content);
        if (r < 0) return r;
        rowsStart_ = Offset(bytes_.Length());
        StateFileRowIndex& index = rows_.MakeEmpty();
        for (const auto& entry : rows) {
            const std::size_t start = bytes_.Length();
            r = AppendRegularMessageLine(bytes_, entry.first, entry.second);
            if (r < 0) return r;
            index.insert(std::make_pair(entry.first, StateFileRowLine{entry.second, Offset(bytes_.Length() - start)}));
        }
        actionsStart_ = Offset(bytes_.Length());
        actions_.reserve(actions.size());
        for (const auto& action : actions) {
            actions_.push_back(StateFileActionLine{action.first, Offset(bytes_.Length() - actionsStart_)});
            r = AppendUiActionLine(bytes_, action.first, action.second);
            if (r < 0) return r;
        }
        closingStart_ = Offset(bytes_.Length());
        r = AppendClosingLine(bytes_);
        if (r < 0) return r;
        hasBytes_ = true;
        canSplice_ = bytes_.Length() <= kMaxIndexedBytes;
        return 0;
    });
}

ResultCode StateFileImage::PlanSplice(const StateFileContent& content, const RegularMessageRow* changedRows,
                                      std::size_t changedCount, bool uiChanged, std::int64_t uiChangedFrom,
                                      StateFileSplice& splice) noexcept {
    QOR_CHECK(canSplice_ && rows_.Get() != nullptr);
    return CatchResult([&]() -> ResultCode {
        splice.pieces_.clear();
        splice.text_.Assign(static_cast<const char*>(nullptr));
        ByteString& text = splice.text_;
        const char* old = bytes_.Text();
        std::int64_t growth = 0;
        // Appends the piece of text that starts at textStart and replaces
        // [start, end) of the image. A piece that changes nothing is dropped;
        // one that begins where the one before it ends joins it.
        auto replace = [&](std::uint32_t start, std::uint32_t end, std::size_t textStart) {
            const std::uint32_t length = Offset(text.Length() - textStart);
            if (length == end - start && std::memcmp(text.Text() + textStart, old + start, length) == 0) {
                text.SetLength(textStart);
                return;
            }
            growth += static_cast<std::int64_t>(length) - static_cast<std::int64_t>(end - start);
            if (!splice.pieces_.empty() && splice.pieces_.back().end == start) {
                splice.pieces_.back().end = end;
                splice.pieces_.back().textLength += length;
                return;
            }
            splice.pieces_.push_back(StateFileSplice::Piece{start, end, Offset(textStart), length});
        };

        std::size_t textStart = text.Length();
        ResultCode r = AppendUsage(text, content);
        if (r < 0) return r;
        splice.usageLength_ = Offset(text.Length() - textStart);
        replace(usageStart_, rowsStart_, textStart);

        const auto& rows = content.rows;
        const StateFileRowIndex& index = *rows_.Get();
        const RegularMessageOrder before;
        splice.rowChanges_.clear();
        // The changed rows in map order, each once: their lines lie in
        // that order in the image, so the pieces come out in order too.
        std::vector<const RegularMessageRow*, HeapAllocator<const RegularMessageRow*>> order;
        order.reserve(changedCount);
        for (std::size_t k = 0; k < changedCount; ++k) order.push_back(changedRows + k);
        std::sort(order.begin(), order.end(),
                  [&](const RegularMessageRow* a, const RegularMessageRow* b) { return before(*a, *b); });
        order.erase(std::unique(order.begin(), order.end(),
                                [](const RegularMessageRow* a, const RegularMessageRow* b) { return *a == *b; }),
                    order.end());
        splice.rowChanges_.reserve(order.size());
        std::int64_t rowsGrowth = 0;
        for (const RegularMessageRow* row : order) {
            bool inImage = false;
            const std::uint64_t bytesBefore = index.BytesBefore(*row, inImage);
            const auto image = inImage ? index.find(*row) : index.end();
            const auto record = rows.find(*row);
            const bool inRecord = record != rows.end();
            if (!inImage && !inRecord) continue;
            if (inImage && inRecord && image->second.count == record->second) continue;
            const std::uint32_t at = rowsStart_ + static_cast<std::uint32_t>(bytesBefore);
            const std::uint32_t oldLength = inImage ? image->second.length : 0;
            StateFileRowLine line;
            textStart = text.Length();
            if (inRecord) {
                r = AppendRegularMessageLine(text, record->first, record->second);
                if (r < 0) return r;
                line.count = record->second;
                line.length = Offset(text.Length() - textStart);
            }
            replace(at, at + oldLength, textStart);
            rowsGrowth += static_cast<std::int64_t>(line.length) - static_cast<std::int64_t>(oldLength);
            splice.rowChanges_.push_back(StateFileSplice::RowChange{row, line, inImage, inRecord});
        }
        splice.rowsLength_ = Offset(static_cast<std::size_t>(actionsStart_ - rowsStart_ + rowsGrowth));

        // UI actions: the image's lines from the first changed EPOCH on give
        // way to the record's.
        const std::uint32_t actionsLength = closingStart_ - actionsStart_;
        splice.newActions_.clear();
        if (!uiChanged) {
            splice.keptActions_ = actions_.size();
            splice.actionsLength_ = actionsLength;
        } else {
            const auto first = std::lower_bound(actions_.begin(), actions_.end(), uiChangedFrom, ActionBefore);
            splice.keptActions_ = static_cast<std::size_t>(first - actions_.begin());
            const std::uint32_t from = first != actions_.end() ? first->offset : actionsLength;
            const auto& actions = content.uiActions;
            textStart = text.Length();
            for (auto action = actions.lower_bound(uiChangedFrom); action != actions.end(); ++action) {
                splice.newActions_.push_back(
                    StateFileActionLine{action->first, Offset(from + (text.Length() - textStart))});
                r = AppendUiActionLine(text, action->first, action->second);
                if (r < 0) return r;
            }
            splice.actionsLength_ = Offset(from + (text.Length() - textStart));
            replace(actionsStart_ + from, closingStart_, textStart);
            // Grown by doubling, so that adding the newest action now and then
            // moves the index, not on every save.
            const std::size_t needed = splice.keptActions_ + splice.newActions_.size();
            if (needed > actions_.capacity())
                actions_.reserve(needed > 2 * actions_.capacity() ? needed : 2 * actions_.capacity());
        }

        const std::int64_t newSize = static_cast<std::int64_t>(bytes_.Length()) + growth;
        if (newSize > static_cast<std::int64_t>(kMaxIndexedBytes)) return rc::kOutOfMemory;
        splice.newSize_ = Offset(static_cast<std::size_t>(newSize));
        // Room for applying it, so that ApplySplice cannot fail.
        return bytes_.Reserve(static_cast<std::size_t>(newSize) + 1, false);
    });
}

namespace {

// A splice's write ends where the new bytes end when they are as long as the
// old ones or longer (the file holds the image, of the old size); only a
// shorter file needs cutting.
ResultCode CutAfterSplice(SeekableStream& file, std::uint32_t oldSize, std::uint32_t newSize) noexcept {
    return newSize < oldSize ? file.SetSize(newSize) : 0;
}

}  // namespace

ResultCode StateFileImage::WriteSplice(SeekableStream& file, const StateFileSplice& splice) const noexcept {
    const char* old = bytes_.Text();
    const std::uint32_t oldSize = Offset(bytes_.Length());
    ResultCode r = 0;
    if (splice.pieces_.empty()) {
        r = file.WriteAt(closingStart_, old + closingStart_, oldSize - closingStart_, nullptr);
        return r < 0 ? r : CutAfterSplice(file, oldSize, splice.newSize_);
    }
    // The change goes out in one write, from the first changed byte on, so
    // that a process killed while saving leaves the old bytes or all of the
    // new ones, never a new line without the bytes that must follow it. The
    // bytes between pieces go with it; those after the last piece only when
    // they move.
    ByteString change;
    std::int64_t shift = 0;  // how far the bytes after the current piece move
    for (std::size_t k = 0; k < splice.pieces_.size(); ++k) {
        const StateFileSplice::Piece& piece = splice.pieces_[k];
        if (piece.textLength != 0) {
            r = change.Append(splice.text_.Text() + piece.textStart, piece.textLength);
            if (r < 0) return r;
        }
        shift += static_cast<std::int64_t>(piece.textLength) - static_cast<std::int64_t>(piece.end - piece.start);
        const bool last = k + 1 == splice.pieces_.size();
        const std::uint32_t next = last ? oldSize : splice.pieces_[k + 1].start;
        if (next > piece.end && (!last || shift != 0)) {
            r = change.Append(old + piece.end, next - piece.end);
            if (r < 0) return r;
        }
    }
    if (change.Length() != 0) {
        r = file.WriteAt(splice.pieces_.front().start, change.Text(), Offset(change.Length()), nullptr);
        if (r < 0) return r;
    }
    return CutAfterSplice(file, oldSize, splice.newSize_);
}

void StateFileImage::ApplySplice(StateFileSplice& splice) noexcept {
    const auto& pieces = splice.pieces_;
    const std::uint32_t oldSize = Offset(bytes_.Length());
    char* bytes = bytes_.Data();
    // The bytes between pieces move by the growth of the pieces before them.
    // Those that move left go first, front to back, and those that move
    // right then, back to front, so that no move overwrites bytes still to
    // be moved; the new lines go in last.
    auto segmentEnd = [&](std::size_t k) { return k + 1 < pieces.size() ? pieces[k + 1].start : oldSize; };
    std::int64_t shift = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        shift += static_cast<std::int64_t>(pieces[k].textLength) -
                 static_cast<std::int64_t>(pieces[k].end - pieces[k].start);
        if (shift < 0)
            std::memmove(bytes + pieces[k].end + shift, bytes + pieces[k].end, segmentEnd(k) - pieces[k].end);
    }
    for (std::size_t k = pieces.size(); k-- > 0;) {
        if (shift > 0)
            std::memmove(bytes + pieces[k].end + shift, bytes + pieces[k].end, segmentEnd(k) - pieces[k].end);
        shift -= static_cast<std::int64_t>(pieces[k].textLength) -
                 static_cast<std::int64_t>(pieces[k].end - pieces[k].start);
    }
    for (const auto& piece : pieces) {
        std::memcpy(bytes + piece.start + shift, splice.text_.Text() + piece.textStart, piece.textLength);
        shift += static_cast<std::int64_t>(piece.textLength) - static_cast<std::int64_t>(piece.end - piece.start);
    }
    (void)bytes_.SetLength(splice.newSize_);  // the room was reserved by PlanSplice

    // The index: line starts after the USAGE line and the rows.
    rowsStart_ = usageStart_ + splice.usageLength_;
    {
        StateFileRowIndex& index = *rows_.Get();
        const ResultCode r = CatchResult([&]() -> ResultCode {
            for (const auto& change : splice.rowChanges_) {
                if (!change.inRecord)
                    index.erase(*change.row);
                else if (change.inImage)
                    index.SetLine(*change.row, change.line);
                else
                    index.insert(std::make_pair(*change.row, change.line));
            }
            return 0;
        });
        if (r < 0) canSplice_ = false;
    }
    actionsStart_ = rowsStart_ + splice.rowsLength_;
    if (splice.keptActions_ < actions_.size() || !splice.newActions_.empty()) {
        actions_.erase(actions_.begin() + static_cast<std::ptrdiff_t>(splice.keptActions_), actions_.end());
        actions_.insert(actions_.end(), splice.newActions_.begin(), splice.newActions_.end());
    }
    closingStart_ = actionsStart_ + splice.actionsLength_;
}

}  // namespace qor
