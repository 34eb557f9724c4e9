#include "runtime/streams/LongPath.h"

namespace qor {

ResultCode ToLongPath(const WideChar* path, WideString& out) noexcept { return ExpandShortNames(path, out); }

}  // namespace qor
