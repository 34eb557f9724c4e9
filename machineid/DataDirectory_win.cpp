#include "machineid/DataDirectory.h"

#include "runtime/folders/KnownFolders.h"

namespace qor {

ResultCode DataDirectoryBelow(const WideString& commonFolder, WideString& directory) noexcept {
    return JoinFolderPath(commonFolder.Text(), u"Common Files\\", directory);
}

}  // namespace qor
