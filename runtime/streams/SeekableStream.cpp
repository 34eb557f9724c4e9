#include "runtime/streams/SeekableStream.h"

#include <cstdint>

#include "runtime/errors/AssertFailed.h"

namespace qor {

ResultCode SeekableStream::Read(void* buffer, std::uint32_t length, std::uint32_t* got, std::uint32_t reserved) {
    QOR_CHECK(reserved == 0);
    std::uint32_t count = 0;
    ResultCode r = ReadAt(position_, buffer, length, &count);
    position_ += count;
    if (got != nullptr) {
        *got = count;
    } else if (r == rc::kPartialRead) {
        r = rc::kEndOfData;  // without a count the whole request must be met
    }
    return r;
}

ResultCode SeekableStream::Write(const void* data, std::uint32_t length, std::uint32_t* written,
                                 std::uint32_t reserved) {
    QOR_CHECK(reserved == 0);
    std::uint32_t count = 0;
    ResultCode r = WriteAt(position_, data, length, &count);
    position_ += count;
    if (written != nullptr) *written = count;
    return r;
}

ResultCode SeekableStream::SetPosition(std::int64_t offset, std::uint32_t origin) {
    std::int64_t base;
    switch (origin) {
        case 0:
            base = 0;
            break;
        case 1:
            base = static_cast<std::int64_t>(position_);
            break;
        case 2: {
            std::uint64_t size = 0;
            ResultCode r = GetSize(&size);
            if (r < 0) return r;
            base = static_cast<std::int64_t>(size);
            break;
        }
        default:
            return rc::kInvalidParameter;
    }
    // Computed without signed overflow: a sum past the top is refused as well.
    if (offset < 0 && (offset == INT64_MIN || base < -offset)) return rc::kNegativeSeek;
    if (offset > 0 && base > INT64_MAX - offset) return rc::kInvalidParameter;
    position_ = static_cast<std::uint64_t>(base + offset);
    return 0;
}

ResultCode SeekableStream::MapView(std::uint64_t, std::uint32_t, MappedView&) { return rc::kNotAvailable; }

}  // namespace qor
