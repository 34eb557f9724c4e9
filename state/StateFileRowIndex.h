// The rows' part of the state file image's line index: each row with the
// count its line shows and the line's length, in the row map's order, in a
// balanced tree whose nodes also keep the byte length of their subtree. So a
// row's line is found by its key together with its place (the bytes of the
// lines before it) in logarithmic time, and adding, removing or changing one
// line changes only the sums along one path.
#pragma once

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "runtime/errors/QorException.h"
#include "runtime/errors/ResultCode.h"
#include "runtime/strings/ProcessHeap.h"
#include "state/HeapAllocator.h"
#include "state/StateMaps.h"

namespace qor {

struct StateFileRowLine {
    std::int32_t count = 0;
    std::uint32_t length = 0;
};

namespace detail {

// Keeps in each node the bytes of its subtree's lines.
template <class NodeConstIterator, class NodeIterator, class Compare, class Allocator>
class RowBytesUpdate {
public:
    using metadata_type = std::uint64_t;

    void operator()(NodeIterator node, NodeConstIterator end) const {
        std::uint64_t bytes = (*node)->second.length;
        const NodeIterator left = node.get_l_child();
        const NodeIterator right = node.get_r_child();
        if (left != end) bytes += left.get_metadata();
        if (right != end) bytes += right.get_metadata();
        const_cast<metadata_type&>(node.get_metadata()) = bytes;
    }

    // The bytes of the lines of all rows before `row`; `found` is set when
    // the tree holds `row` itself.
    std::uint64_t BytesBefore(const RegularMessageRow& row, bool& found) const {
        const RegularMessageOrder before;
        std::uint64_t bytes = 0;
        found = false;
        const NodeConstIterator end = node_end();
        for (NodeConstIterator node = node_begin(); node != end;) {
            const auto& entry = **node;
            if (before(row, entry.first)) {
                node = node.get_l_child();
                continue;
            }
            const NodeConstIterator left = node.get_l_child();
            const std::uint64_t leftBytes = left != end ? left.get_metadata() : 0;
            if (!before(entry.first, row)) {
                found = true;
                return bytes + leftBytes;
            }
            bytes += leftBytes + entry.second.length;
            node = node.get_r_child();
        }
        return bytes;
    }

    // Sets the line of a row the tree holds and the sums above it; false
    // when it holds no such row.
    bool SetLine(const RegularMessageRow& row, StateFileRowLine line) {
        const RegularMessageOrder before;
        // A red-black tree of 2^32 nodes is at most 64 deep.
        NodeIterator path[80];
        std::size_t depth = 0;
        const NodeConstIterator end = static_cast<const RowBytesUpdate*>(this)->node_end();
        NodeIterator node = node_begin();
        while (node != end && depth < sizeof path / sizeof path[0]) {
            path[depth++] = node;
            const auto& entry = **node;
            if (before(row, entry.first)) {
                node = node.get_l_child();
            } else if (before(entry.first, row)) {
                node = node.get_r_child();
            } else {
                const_cast<StateFileRowLine&>((*node)->second) = line;
                while (depth-- > 0) (*this)(path[depth], end);
                return true;
            }
        }
        return false;
    }

    std::uint64_t TotalBytes() const {
        const NodeConstIterator root = node_begin();
        return root != node_end() ? root.get_metadata() : 0;
    }

    virtual NodeConstIterator node_begin() const = 0;
    virtual NodeIterator node_begin() = 0;
    virtual NodeConstIterator node_end() const = 0;
    virtual NodeIterator node_end() = 0;
    virtual ~RowBytesUpdate() = default;
};

}  // namespace detail

using StateFileRowIndex =
    __gnu_pbds::tree<RegularMessageRow, StateFileRowLine, RegularMessageOrder, __gnu_pbds::rb_tree_tag,
                     detail::RowBytesUpdate, HeapAllocator<char>>;

// Owns one index, made when first needed: the tree allocates even when
// empty, and the image and the splice that hold one are made where nothing
// may throw.
class StateFileRowIndexBox {
public:
    StateFileRowIndexBox() noexcept = default;
    ~StateFileRowIndexBox() { Reset(); }
    StateFileRowIndexBox(StateFileRowIndexBox&& other) noexcept : index_(other.index_) { other.index_ = nullptr; }
    StateFileRowIndexBox& operator=(StateFileRowIndexBox&& other) noexcept {
        if (this != &other) {
            Reset();
            std::swap(index_, other.index_);
        }
        return *this;
    }
    StateFileRowIndexBox(const StateFileRowIndexBox&) = delete;
    StateFileRowIndexBox& operator=(const StateFileRowIndexBox&) = delete;

    // An empty index; throws QorException for lack of memory.
    StateFileRowIndex& MakeEmpty() {
        if (index_ != nullptr) {
            index_->clear();
            return *index_;
        }
        void* block = ProcessHeapAllocate(sizeof(StateFileRowIndex));
        if (block == nullptr) ThrowResult(rc::kOutOfMemory);
        try {
            index_ = new (block) StateFileRowIndex();
        } catch (...) {
            ProcessHeapFree(block);
            throw;
        }
        return *index_;
    }
    void Reset() noexcept {
        if (index_ == nullptr) return;
        index_->~StateFileRowIndex();
        ProcessHeapFree(index_);
        index_ = nullptr;
    }
    void Swap(StateFileRowIndexBox& other) noexcept { std::swap(index_, other.index_); }
    StateFileRowIndex* Get() const noexcept { return index_; }

private:
    StateFileRowIndex* index_ = nullptr;
};

}  // namespace qor
