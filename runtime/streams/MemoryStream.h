// A growable byte buffer read and written as a stream.
#pragma once

#include <cstdint>

#include "runtime/streams/SeekableStream.h"

namespace qor {

constexpr std::uint32_t kMemoryStreamFormat = 7;  // serialisation tag and first format number

class MemoryStream : public SeekableStream {
public:
    // An empty stream that owns and grows its buffer.
    MemoryStream() noexcept = default;
    // A stream over the caller's buffer holding `length` bytes of content in
    // `capacity` bytes; it never grows (rc::kCannotGrow) and never frees the
    // buffer.
    MemoryStream(void* buffer, std::uint32_t length, std::uint32_t capacity) noexcept;
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    bool IsOpen() const override { return true; }
    bool CanRead() const override { return true; }
    bool CanWrite() const override { return true; }

    // Beyond the length: rc::kEndOfData; a read reaching the end returns what
    // is there (rc::kPartialRead with a count).
    ResultCode ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t* got,
                      std::uint32_t reserved = 0) override;
    // A write beyond the length fills the gap with zero bytes. Offsets and ends
    // beyond 32 bits give rc::kEndOfData.
    ResultCode WriteAt(std::uint64_t offset, const void* data, std::uint32_t length, std::uint32_t* written,
                       std::uint32_t reserved = 0) override;
    ResultCode GetSize(std::uint64_t* size) override;
    // Above 32 bits rc::kPositionTooLarge; otherwise grows as needed (new bytes
    // are zero) and pulls the position back when it lies beyond the new end.
    ResultCode SetSize(std::uint64_t size) override;

    // Serialisation in formats 7 and up, only while the stream holds content
    // (restored from another stream, or marked with SetHoldsContent): a 2-byte
    // tag 7, the length as a count, then the bytes.
    bool CanSerialize(std::uint32_t format) const override { return format >= kMemoryStreamFormat && holdsContent_; }
    ResultCode SerializeInto(Stream& target, std::uint32_t format) override;
    // Reads the count and the bytes (the caller has read the tag), replacing
    // the content; the stream then owns exactly that many bytes.
    ResultCode RestoreFrom(Stream& source, std::uint32_t format) override;
    void SetHoldsContent(bool holds) noexcept { holdsContent_ = holds; }

    const unsigned char* Data() const noexcept { return buffer_; }
    std::uint32_t Length() const noexcept { return length_; }
    std::uint32_t Capacity() const noexcept { return capacity_; }

private:
    ResultCode Reserve(std::uint64_t bytes) noexcept;

    bool owns_ = true;
    std::uint32_t length_ = 0;
    unsigned char* buffer_ = nullptr;
    std::uint32_t capacity_ = 0;
    bool holdsContent_ = false;
};

}  // namespace qor
