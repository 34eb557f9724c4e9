// What the trace's tests expect differently on each platform.
#pragma once

namespace qor::test {

// Whether QORRL_TRACE=debug is a file name (POSIX) rather than the
// debugger's output (Windows).
bool DebugSettingNamesAFile();

}  // namespace qor::test
