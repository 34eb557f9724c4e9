#include "runtime/environment/Environment.h"
#include "runtime/streams/FileOperations.h"
#include "state/RollbackFolder.h"

namespace qor {

ResultCode FindUserRollbackFolder(WideString& folder) noexcept {
    for (const WideChar* name : {u"XDG_STATE_HOME", u"HOME"}) {
        if (ReadEnvironmentVariable(name, folder) == 0 && folder.Length() != 0 && folder.Text()[0] == u'/' &&
            ExpectDirectory(folder.Text()) >= 0)
            return folder.Append(u"/");
    }
    return rc::kPathNotFound;
}

}  // namespace qor
