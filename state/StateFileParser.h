// The XML parser of the state file reader: Expat, created without an
// encoding (the document is UTF-8 unless a byte-order mark says otherwise),
// with only a start-element handler. Names and values reach the handler as
// zero-terminated UTF-16 texts on every platform.
#pragma once

#include <cstddef>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// Called for every start tag with the element name and the attribute
// name-value pairs (null-terminated list). A negative result stops the
// parser; Parse then returns that result.
using StartElementHandler = ResultCode (*)(void* context, const WideChar* name,
                                           const WideChar* const* attributes) noexcept;

class StateFileParser {
public:
    StateFileParser() noexcept = default;
    ~StateFileParser() { Release(); }
    StateFileParser(const StateFileParser&) = delete;
    StateFileParser& operator=(const StateFileParser&) = delete;

    // rc::kOutOfMemory when the parser cannot be created.
    ResultCode Create(void* context, StartElementHandler handler) noexcept;
    // Room for the next `length` bytes inside the parser, so that a block is
    // read straight into it; null when the parser cannot take more (lack of
    // memory, or it has stopped: ParseBuffer then gives the reason).
    char* Buffer(std::size_t length) noexcept;
    // Parses the `length` bytes written into Buffer's room (none for an
    // empty block); `final` marks the last block. Malformed content gives
    // rc::kMalformedContent; a handler's failure gives its result.
    ResultCode ParseBuffer(std::size_t length, bool final) noexcept;
    void Release() noexcept;

    // The parser state (opaque outside StateFileParser.cpp).
    struct Impl;

private:
    Impl* impl_ = nullptr;
};

}  // namespace qor
