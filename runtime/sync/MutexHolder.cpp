#include "runtime/sync/MutexHolder.h"

namespace qor {

ResultCode NamedMutexObjectName(const WideChar* name, std::size_t count, WideString& objectName) noexcept {
    ResultCode r = objectName.Assign(u"\\BaseNamedObjects\\Global\\");
    if (r < 0) return r;
    return objectName.Append(name, count);
}

}  // namespace qor
