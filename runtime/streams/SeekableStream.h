// A stream with a 64-bit position: Read and Write go through ReadAt and
// WriteAt at the position and then advance it by the count transferred.
#pragma once

#include <cstdint>

#include "runtime/streams/Stream.h"

namespace qor {

class MappedView;

enum class SeekOrigin : std::uint32_t { Begin = 0, Current = 1, End = 2 };

class SeekableStream : public Stream {
public:
    ResultCode Read(void* buffer, std::uint32_t length, std::uint32_t* got, std::uint32_t reserved = 0) override;
    ResultCode Write(const void* data, std::uint32_t length, std::uint32_t* written,
                     std::uint32_t reserved = 0) override;

    // Same contract as Read and Write, at an explicit offset; the position is
    // not used or changed.
    virtual ResultCode ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t* got,
                              std::uint32_t reserved = 0) = 0;
    virtual ResultCode WriteAt(std::uint64_t offset, const void* data, std::uint32_t length, std::uint32_t* written,
                               std::uint32_t reserved = 0) = 0;
    virtual std::uint64_t GetPosition() const { return position_; }
    // Origin 0 from the start, 1 from the position, 2 from the end; another
    // origin gives rc::kInvalidParameter; a position below zero keeps the old
    // one and gives rc::kNegativeSeek.
    virtual ResultCode SetPosition(std::int64_t offset, std::uint32_t origin);
    virtual ResultCode GetSize(std::uint64_t* size) = 0;
    virtual ResultCode SetSize(std::uint64_t size) = 0;
    // Maps part of the stream into memory; streams that cannot answer
    // rc::kNotAvailable.
    virtual ResultCode MapView(std::uint64_t offset, std::uint32_t length, MappedView& view);

protected:
    std::uint64_t position_ = 0;
};

}  // namespace qor
