#include "runtime/sync/TestProcess.h"

#include <unistd.h>

namespace qor::test {

std::uint32_t EscapedExceptionExitStatus() { return 255; }

void PrepareChildProcess() {}

void ReportUnhandledExceptionsOnOutput() {}

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace qor::test
