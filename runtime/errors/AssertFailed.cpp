#include "runtime/errors/AssertFailed.h"

#include <cstdlib>

namespace qor {

// The faulting write stores the address of the text, so a debugger or crash
// dump shows it; nothing in the library handles the fault.
void AssertFailed() noexcept {
    static const char kText[] = "An assert is being triggered.";
    volatile const char** volatile target = nullptr;
    *target = kText;
    std::abort();
}

}  // namespace qor
