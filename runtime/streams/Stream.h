// The byte-stream interface behind every file the library reads or writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/errors/ResultCode.h"

namespace qor {

class Stream {
public:
    virtual ~Stream() = default;
    virtual bool IsOpen() const = 0;
    // Answered false by every stream of the library.
    virtual bool IsInteractive() const { return false; }
    virtual bool CanRead() const = 0;
    virtual bool CanWrite() const = 0;
    // With `got`, any number of bytes up to length may come back
    // (rc::kPartialRead when some but not all came); without it exactly length
    // bytes must be read (rc::kEndOfData otherwise). rc::kEndOfData also when
    // nothing came. `reserved` must be 0.
    virtual ResultCode Read(void* buffer, std::uint32_t length, std::uint32_t* got, std::uint32_t reserved = 0) = 0;
    virtual ResultCode Write(const void* data, std::uint32_t length, std::uint32_t* written,
                             std::uint32_t reserved = 0) = 0;
    // May the stream be serialised in this format?
    virtual bool CanSerialize(std::uint32_t /*format*/) const { return false; }
    virtual ResultCode SerializeInto(Stream& /*target*/, std::uint32_t /*format*/) { return rc::kNotAvailable; }
    virtual ResultCode RestoreFrom(Stream& /*source*/, std::uint32_t /*format*/) { return rc::kNotAvailable; }
};

}  // namespace qor
