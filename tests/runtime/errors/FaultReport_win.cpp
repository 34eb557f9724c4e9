#include "FaultReport.h"

#include <io.h>
#include <windows.h>

#include <cstddef>

namespace qor::test {
namespace {

LONG CALLBACK OnFault(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
    char line[512];
    const std::size_t n = FormatFailedCheck(line, sizeof line);
    // Through the C runtime's descriptor 2, which is what a death test captures.
    _write(2, line, static_cast<unsigned>(n));
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void ReportFailedCheckOnFault() { AddVectoredExceptionHandler(1, OnFault); }

}  // namespace qor::test
