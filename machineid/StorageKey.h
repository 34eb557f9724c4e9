// The key of the machine-identifier file: a fixed 24-byte setting of the
// library, the same for every product that reads the file.
#pragma once

#include "runtime/crypto/Blowfish.h"

namespace qor {

// Keys a Blowfish cipher with the storage key.
ResultCode KeyWithStorageKey(BlowfishCipher& cipher) noexcept;

}  // namespace qor
