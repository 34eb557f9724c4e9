#include "runtime/errors/AssertFailed.h"

#include <cstdlib>

namespace qor {
namespace {

// Written once, just before the fault; volatile so that the store is kept.
const CheckSite* volatile lastFailedCheck = nullptr;

// The fault itself: the faulting write stores the address of the text, so a
// debugger or crash dump shows it; nothing in the library handles the fault.
// Not inlined, so that the caller's frame with the site stays on the stack;
// not instrumented, so that sanitized builds fault the same way.
[[noreturn]] __attribute__((noinline, no_sanitize("undefined"))) void RaiseAssertFault() noexcept {
    static const char kText[] = "An assert is being triggered.";
    // The stored-to object is volatile as well as the pointer: otherwise an
    // optimising compiler drops the store before abort() and no fault happens.
    const char* volatile* volatile target = nullptr;
    *target = kText;
    std::abort();
}

}  // namespace

void AssertFailed() noexcept { RaiseAssertFault(); }

void AssertFailed(const CheckSite& site) noexcept {
    lastFailedCheck = &site;
    // A copy in this frame: a dump of the stack alone still holds the three
    // fields, without the module's data.
    volatile CheckSite copy{site.condition, site.file, site.line};
    static_cast<void>(copy);
    RaiseAssertFault();
}

const CheckSite* LastFailedCheck() noexcept { return lastFailedCheck; }

}  // namespace qor
