// The manager's data file: the directory, and the record written whole or
// read back with its check.
#include "machineid/DataDirectory.h"
#include "machineid/MachineIdManager.h"
#include "machineid/MachineIdRecord.h"
#include "runtime/errors/QorException.h"
#include "runtime/folders/KnownFolders.h"
#include "runtime/security/SecurityDescription.h"
#include "runtime/streams/FileOperations.h"
#include "runtime/streams/FileStream.h"

namespace qor {
namespace {

// The directory and every missing folder above it (the user's data folder
// may not exist yet), with the user's own defaults.
ResultCode CreateDirectoryWithParents(const WideString& directory, unsigned depth = 0) noexcept {
    if (ExpectDirectory(directory.Text()) >= 0) return 0;
    ResultCode r = CreateDirectoryAt(directory.Text());
    if (r != rc::kPathNotFound || depth >= 16) return r;
    std::size_t end = directory.Length();
    while (end > 0 && (directory[end - 1] == u'/' || directory[end - 1] == u'\\')) --end;
    while (end > 0 && directory[end - 1] != u'/' && directory[end - 1] != u'\\') --end;
    if (end <= 1) return r;
    WideString parent;
    r = parent.Assign(directory.Text(), end - 1);
    if (r < 0) return r;
    r = CreateDirectoryWithParents(parent, depth + 1);
    if (r < 0) return r;
    return CreateDirectoryAt(directory.Text());
}

}  // namespace

const WideString& MachineIdManager::DataDirectory() noexcept {
    if (scope_ == MachineIdScope::User) {
        if (userDataDirectory_.IsEmpty()) {
            WideString folder;
            WideString directory;
            if (GetUserDataFolder(folder) >= 0 && DataDirectoryBelow(folder, directory) >= 0)
                userDataDirectory_ = static_cast<WideString&&>(directory);
        }
        return userDataDirectory_;
    }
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
    const ResultCode r = scope_ == MachineIdScope::Machine ? CreateSharedDataDirectory(directory)
                                                           : CreateDirectoryWithParents(directory);
    SetFileAttributesAt(directory.Text(), kAttributeHidden);
    return r;
}

ResultCode MachineIdManager::SaveIdToDataFile(const WideString& id) {
    ResultCode r = EnsureDataDirectory();
    if (r < 0) return r;
    const WideString path = DataFilePath();
    // The open truncates an existing regular file in place (a hidden one
    // too) and refuses a link or anything else at the path, leaving it be.
    // A file it creates machine-wide is read by every user and written only
    // by its owner, whatever the umask; the user's own keeps the defaults.
    SecurityDescription shared;
    const SecurityDescription* security = nullptr;
    if (scope_ == MachineIdScope::Machine) {
        r = SharedDataFileSecurity(shared, security);
        if (r < 0) return r;
    }
    FileStream file;
    r = OpenFileStream(security, file, path.Text(), FileDisposition::CreateAlways, FileAccess::Write, FileShare::Read);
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
