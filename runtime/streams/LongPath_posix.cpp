#include "runtime/streams/LongPath.h"

namespace qor {

ResultCode ToLongPath(const WideChar* path, WideString& out) noexcept {
    if (path == nullptr || path[0] == 0) return rc::kInvalidParameter;
    return out.Assign(path);
}

}  // namespace qor
