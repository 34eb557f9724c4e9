#include "FaultReport.h"

#include <signal.h>
#include <unistd.h>

#include <cstddef>

namespace qor::test {
namespace {

void OnFault(int) {
    char line[512];
    const std::size_t n = FormatFailedCheck(line, sizeof line);
    const ssize_t written = write(STDERR_FILENO, line, n);
    static_cast<void>(written);
    _exit(3);
}

}  // namespace

void ReportFailedCheckOnFault() {
    struct sigaction action {};
    action.sa_handler = OnFault;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
}

}  // namespace qor::test
