#include "machineid/DataDirectory.h"

#include "runtime/folders/KnownFolders.h"
#include "runtime/streams/FileOperations.h"

namespace qor {

ResultCode DataDirectoryBelow(const WideString& commonFolder, WideString& directory) noexcept {
    return JoinFolderPath(commonFolder.Text(), u"Common Files\\", directory);
}

ResultCode CreateSharedDataDirectory(const WideString& directory) noexcept {
    return CreateDirectoryAt(directory.Text());
}

ResultCode SharedDataFileSecurity(SecurityDescription&, const SecurityDescription*& use) noexcept {
    use = nullptr;
    return 0;
}

}  // namespace qor
