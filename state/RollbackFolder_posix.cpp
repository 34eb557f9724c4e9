#include "runtime/environment/Environment.h"
#include "runtime/streams/FileOperations.h"
#include "state/RollbackFolder.h"

namespace qor {

ResultCode FindUserRollbackFolder(WideString& folder) noexcept {
    for (const WideChar* name : {u"XDG_STATE_HOME", u"HOME"}) {
        if (ReadEnvironmentVariable(name, folder) != 0 || folder.Length() == 0) continue;
        // A folder named but unusable is not replaced by the next one.
        if (folder.Text()[0] != u'/' || ExpectDirectory(folder.Text()) < 0) break;
        return folder.Append(u"/");
    }
    return rc::kPathNotFound;
}

}  // namespace qor
