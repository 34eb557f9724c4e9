#include "runtime/crypto/CipherStream.h"

#include <cstring>

#include "runtime/errors/AssertFailed.h"

namespace qor {
namespace {

std::size_t WholeBlocks(std::size_t length, std::uint32_t blockSize) { return length - length % blockSize; }

}  // namespace

ResultCode CipherStream::Read(void* buffer, std::uint32_t length, std::uint32_t* got, std::uint32_t reserved) {
    QOR_CHECK(reserved == 0);
    if (got != nullptr) *got = 0;
    if (!CanRead()) return rc::kNotAvailable;
    if (length == 0) return 0;
    QOR_CHECK(buffer != nullptr);
    const std::uint32_t blockSize = cipher_->GetBlockSize();
    QOR_CHECK(blockSize != 0);

    ByteString chunk;
    ByteString output;
    while (got != nullptr ? ready_.Length() == 0 : ready_.Length() < length) {
        char* area = nullptr;
        ResultCode r = chunk.GetWritableBuffer(length, &area);
        if (r < 0) return r;
        std::uint32_t count = 0;
        r = underlying_->Read(area, length, &count);
        // A stream that delivers nothing without saying so is treated as ended,
        // so this loop always makes progress.
        if (r == rc::kEndOfData || (r >= 0 && count == 0)) {
            if (endReached_ != 0) break;
            r = cipher_->TransformFinal(output, pending_.Text(), pending_.Length());
            if (r < 0) return r;
            r = ready_.Append(output);
            if (r < 0) return r;
            endReached_ = 1;
            pending_.Assign(nullptr);
            break;
        }
        if (r < 0) return r;
        r = pending_.Append(area, count);
        if (r < 0) return r;
        const std::size_t whole = WholeBlocks(pending_.Length(), blockSize);
        if (whole != 0) {
            r = cipher_->Transform(output, pending_.Text(), whole);
            if (r < 0) return r;
            r = ready_.Append(output);
            if (r < 0) return r;
            pending_.Erase(0, whole);
        }
    }

    const std::uint32_t available = static_cast<std::uint32_t>(ready_.Length());
    const std::uint32_t copied = available < length ? available : length;
    if (copied != 0) {
        std::memcpy(buffer, ready_.Text(), copied);
        ready_.Erase(0, copied);
    }
    if (got != nullptr) *got = copied;
    if (copied == 0 || (got == nullptr && copied < length)) return rc::kEndOfData;
    if (endReached_ != 0 && copied < length) return rc::kPartialRead;
    return 0;
}

ResultCode CipherStream::Write(const void* data, std::uint32_t length, std::uint32_t* written, std::uint32_t reserved) {
    QOR_CHECK(reserved == 0);
    if (written != nullptr) *written = 0;
    if (!CanWrite()) return rc::kNotAvailable;
    if (length == 0) return 0;
    QOR_CHECK(data != nullptr);
    const std::uint32_t blockSize = cipher_->GetBlockSize();
    QOR_CHECK(blockSize != 0);

    const std::size_t before = pending_.Length();
    ResultCode r = pending_.Append(static_cast<const char*>(data), length);
    if (r < 0) return r;
    const std::size_t whole = WholeBlocks(pending_.Length(), blockSize);
    if (whole != 0) {
        // Nothing of this call was passed on: take its bytes back out.
        const auto takeBack = [&](ResultCode failure) {
            pending_.Erase(before);
            return failure;
        };
        ByteString output;
        r = cipher_->Transform(output, pending_.Text(), whole);
        if (r < 0) return takeBack(r);
        std::uint32_t count = 0;
        r = underlying_->Write(output.Text(), static_cast<std::uint32_t>(output.Length()), &count);
        if (r < 0) return takeBack(r);
        if (count != output.Length()) {
            // Part of the ciphertext went on: what is pending can no
            // longer follow it correctly, so nothing stays pending.
            pending_.Assign(nullptr);
            return rc::kWriteFault;
        }
        pending_.Erase(0, whole);
    }
    if (written != nullptr) *written = length;
    return 0;
}

ResultCode CipherStream::Finish() {
    if (!IsOpen() || writeMode_ == 0) return rc::kNotAvailable;
    if (endReached_ != 0) return 0;
    if (pending_.Length() != 0) {
        ByteString output;
        ResultCode r = cipher_->TransformFinal(output, pending_.Text(), pending_.Length());
        if (r < 0) return r;
        if (output.Length() != 0) {
            std::uint32_t count = 0;
            r = underlying_->Write(output.Text(), static_cast<std::uint32_t>(output.Length()), &count);
            if (r < 0) return r;
            if (count != output.Length()) {
                pending_.Assign(nullptr);  // a retry would write a second, shifted copy
                return rc::kWriteFault;
            }
        }
        pending_.Assign(nullptr);
    }
    endReached_ = 1;
    return 0;
}

}  // namespace qor
