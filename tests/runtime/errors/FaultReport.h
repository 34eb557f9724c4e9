// For death tests of failed checks: what a debugger would read at the fault.
#pragma once

#include <cstddef>

namespace qor::test {

// "check CONDITION at FILE:LINE\n" of LastFailedCheck() into buffer, without
// allocating; gives the bytes written.
std::size_t FormatFailedCheck(char* buffer, std::size_t size);

// From now on, an access fault writes that line to standard error and ends
// the process.
void ReportFailedCheckOnFault();

}  // namespace qor::test
