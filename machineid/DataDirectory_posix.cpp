#include "machineid/DataDirectory.h"

namespace qor {

// The shared folder join writes Windows separators; a backslash is an
// ordinary character in a POSIX name, so the directory is joined with "/".
ResultCode DataDirectoryBelow(const WideString& commonFolder, WideString& directory) noexcept {
    WideString joined;
    ResultCode r = joined.Assign(commonFolder);
    if (r < 0) return r;
    if (!joined.IsEmpty() && joined[joined.Length() - 1] != u'/') {
        r = joined.AppendUnit(u'/');
        if (r < 0) return r;
    }
    r = joined.Append(u"Common Files/");
    if (r < 0) return r;
    directory = static_cast<WideString&&>(joined);
    return r;
}

}  // namespace qor
