// The manager's data file: the directory, and the record written whole or
// read back with its check.
#include "machineid/DataDirectory.h"
#include "machineid/MachineIdManager.h"
#include "machineid/MachineIdRecord.h"
#include "runtime/errors/QorException.h"
#include "runtime/folders/KnownFolders.h"
#include "runtime/streams/FileOperations.h"
#include "runtime/streams/FileStream.h"

namespace qor {

const WideString& MachineIdManager::DataDirectory() noexcept {
    if (!dataDirectoryAsked_) {
        WideString folder;
        WideString directory;
        // Without the common folder the directory stays empty; the folder is
        // asked again next time.
        if (GetKnownFolder(kCommonAppDataFolder, folder) >= 0 && !folder.IsEmpty() &&
            DataDirectoryBelow(folder, directory) >= 0) {
            dataDirectory_ = static_cast<WideString&&>(directory);
            dataDirectoryAsked_ = true;
        }
    }
    return dataDirectory_;
}

WideString MachineIdManager::DataFilePath() {
    WideString path(DataDirectory());
    ThrowOnFailure(path.Append(InstallationGuid()));
    ThrowOnFailure(path.Append(u".dat"));
    return path;
}

ResultCode MachineIdManager::EnsureDataDirectory() noexcept {
    const WideString& directory = DataDirectory();
    if (directory.IsEmpty()) return rc::kPathNotFound;
    if (ExpectDirectory(directory.Text()) >= 0) return 0;
    const ResultCode r = CreateDirectoryAt(directory.Text());
    SetFileAttributesAt(directory.Text(), kAttributeHidden);
    return r;
}

ResultCode MachineIdManager::SaveIdToDataFile(const WideString& id) {
    ResultCode r = EnsureDataDirectory();
    if (r < 0) return r;
    const WideString path = DataFilePath();
    // The open truncates an existing regular file in place (a hidden one
    // too) and refuses a link or anything else at the path, leaving it be.
    FileStream file;
    r = OpenFileStream(nullptr, file, path.Text(), FileDisposition::CreateAlways, FileAccess::Write, FileShare::Read);
    if (r < 0) return r;
    r = WriteIdRecord(file, id);
    SetFileAttributesAt(path.Text(), kAttributeHidden);
    return r;
}

ResultCode MachineIdManager::LoadIdFromDataFile(WideString& id) {
    id.Assign(nullptr);
    const WideString path = DataFilePath();
    FileStream file;
    ResultCode r =
        OpenFileStream(nullptr, file, path.Text(), FileDisposition::OpenExisting, FileAccess::Read, FileShare::Read);
    if (r < 0) return r;
    r = ReadIdRecord(file, id);
    if (r < 0) return r;
    CacheFirstPart(id);
    return r;
}

}  // namespace qor
