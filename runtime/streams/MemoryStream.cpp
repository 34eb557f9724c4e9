#include "runtime/streams/MemoryStream.h"

#include <cstring>

#include "runtime/errors/AssertFailed.h"
#include "runtime/streams/StreamValues.h"
#include "runtime/strings/ProcessHeap.h"

namespace qor {
namespace {
constexpr std::uint64_t kMaxLength = 0xFFFFFFFFu;
constexpr std::uint32_t kFirstCapacity = 1024;
}  // namespace

MemoryStream::MemoryStream(void* buffer, std::uint32_t length, std::uint32_t capacity) noexcept
    : owns_(false), length_(length), buffer_(static_cast<unsigned char*>(buffer)), capacity_(capacity) {
    QOR_CHECK(length <= capacity && (buffer != nullptr || capacity == 0));
}

MemoryStream::~MemoryStream() {
    if (owns_) ProcessHeapFree(buffer_);
}

ResultCode MemoryStream::Reserve(std::uint64_t bytes) noexcept {
    if (bytes <= capacity_) return 0;
    if (!owns_) return rc::kCannotGrow;
    if (bytes > kMaxLength) return rc::kPositionTooLarge;
    std::uint64_t capacity = capacity_ > kFirstCapacity ? capacity_ : kFirstCapacity;
    while (capacity < bytes) capacity *= 2;
    if (capacity > kMaxLength) capacity = kMaxLength;
    auto* grown = static_cast<unsigned char*>(ProcessHeapAllocate(static_cast<std::size_t>(capacity)));
    if (grown == nullptr) return rc::kOutOfMemory;
    if (length_ != 0) std::memcpy(grown, buffer_, length_);
    ProcessHeapFree(buffer_);
    buffer_ = grown;
    capacity_ = static_cast<std::uint32_t>(capacity);
    return 0;
}

ResultCode MemoryStream::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t* got,
                                std::uint32_t reserved) {
    QOR_CHECK(reserved == 0);
    if (got != nullptr) *got = 0;
    if (length == 0) return 0;
    if (offset >= length_) return rc::kEndOfData;
    const std::uint32_t available = length_ - static_cast<std::uint32_t>(offset);
    const std::uint32_t n = length < available ? length : available;
    std::memcpy(buffer, buffer_ + offset, n);
    if (got != nullptr) *got = n;
    if (n == length) return 0;
    return got != nullptr ? rc::kPartialRead : rc::kEndOfData;
}

ResultCode MemoryStream::WriteAt(std::uint64_t offset, const void* data, std::uint32_t length, std::uint32_t* written,
                                 std::uint32_t reserved) {
    QOR_CHECK(reserved == 0);
    if (written != nullptr) *written = 0;
    const std::uint64_t end = offset + length;
    if (offset > kMaxLength || end > kMaxLength) return rc::kEndOfData;
    ResultCode r = Reserve(end);
    if (r < 0) return r;
    if (offset > length_) std::memset(buffer_ + length_, 0, static_cast<std::size_t>(offset - length_));
    if (length != 0) std::memcpy(buffer_ + offset, data, length);
    if (end > length_) length_ = static_cast<std::uint32_t>(end);
    if (written != nullptr) *written = length;
    return 0;
}

ResultCode MemoryStream::GetSize(std::uint64_t* size) {
    *size = length_;
    return 0;
}

ResultCode MemoryStream::SetSize(std::uint64_t size) {
    if (size > kMaxLength) return rc::kPositionTooLarge;
    ResultCode r = Reserve(size);
    if (r < 0) return r;
    if (size > length_) std::memset(buffer_ + length_, 0, static_cast<std::size_t>(size - length_));
    length_ = static_cast<std::uint32_t>(size);
    if (position_ > length_) position_ = length_;
    return 0;
}

ResultCode MemoryStream::SerializeInto(Stream& target, std::uint32_t format) {
    if (!CanSerialize(format)) return rc::kNotAvailable;
    const unsigned char tag[2] = {static_cast<unsigned char>(kMemoryStreamFormat), 0};
    ResultCode r = target.Write(tag, 2, nullptr);
    if (r < 0) return r;
    r = WriteCount(target, length_);
    if (r < 0) return r;
    return length_ != 0 ? target.Write(buffer_, length_, nullptr) : 0;
}

ResultCode MemoryStream::RestoreFrom(Stream& source, std::uint32_t format) {
    if (format < kMemoryStreamFormat) return rc::kNotAvailable;
    std::uint32_t count = 0;
    ResultCode r = ReadCount(source, &count);
    if (r < 0) return r;
    auto* bytes = static_cast<unsigned char*>(ProcessHeapAllocate(count));
    if (bytes == nullptr) return rc::kOutOfMemory;
    if (count != 0) {
        r = source.Read(bytes, count, nullptr);
        if (r < 0) {
            ProcessHeapFree(bytes);
            return r;
        }
    }
    if (owns_) ProcessHeapFree(buffer_);
    owns_ = true;
    buffer_ = bytes;
    length_ = capacity_ = count;
    position_ = 0;
    holdsContent_ = true;
    return 0;
}

}  // namespace qor
