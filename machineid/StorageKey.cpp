#include "machineid/StorageKey.h"

#include "QorBuildSettings.h"

namespace qor {

ResultCode KeyWithStorageKey(BlowfishCipher& cipher) noexcept {
    return KeyWithBytes(cipher, settings::kStorageKey, sizeof(settings::kStorageKey) - 1);
}

}  // namespace qor
