// The record of the machine identifier's data file: the identifier and its
// CRC-32 check text, each written as a counted UTF-16 text (a 32-character identifier
// gives 8 + 64 + 8 + 16 = 96 bytes), encrypted as a whole with Blowfish under
// the storage key. Sibling products read and write the same record, so its
// layout never changes.
#pragma once

#include "runtime/errors/ResultCode.h"
#include "runtime/streams/Stream.h"
#include "runtime/strings/WideString.h"

namespace qor {

// Writes the encrypted record to `file`. Every part is attempted even when an
// earlier one fails; the first failure is the result. A record that does not
// end on a block boundary is zero-filled to one, which the reader ignores.
ResultCode WriteIdRecord(Stream& file, const WideString& identifier) noexcept;

// Reads and decrypts the record. The stored check text must equal the check
// text of the identifier read, letter case included: otherwise the output is
// empty and the result rc::kCheckTextMismatch. When it matches, a failed read
// of either text is the result.
ResultCode ReadIdRecord(Stream& file, WideString& identifier) noexcept;

}  // namespace qor
