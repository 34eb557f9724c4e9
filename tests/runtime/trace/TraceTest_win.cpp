#include "runtime/trace/TracePlatformCases.h"

namespace qor::test {

// "debug", in any case, is the debugger's output.
bool DebugSettingNamesAFile() { return false; }

}  // namespace qor::test
