// Block ciphers that turn a byte buffer into a byte buffer of the same length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// The order of the virtual operations is fixed. The input must not lie in the
// output buffer's storage (checked: overlapping ranges are a programming error).
class BlockCipher {
public:
    virtual ~BlockCipher() = default;
    // Processes whole blocks; the output is resized to exactly `length`.
    virtual ResultCode Transform(ByteString& out, const void* in, std::size_t length) = 0;
    // Processes a final partial block (fewer bytes than the block size).
    virtual ResultCode TransformFinal(ByteString& out, const void* in, std::size_t length) {
        return Transform(out, in, length);
    }
    virtual std::uint32_t GetBlockSize() const = 0;
    virtual bool CanTransformMultipleBlocks() const { return true; }
};

}  // namespace qor
