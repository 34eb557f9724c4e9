// Internal consistency checks: a failure is a programming error and ends the
// process at once; ordinary input never reaches one.
#pragma once

namespace qor {

[[noreturn]] void AssertFailed() noexcept;

}  // namespace qor

#define QOR_CHECK(condition)                       \
    do {                                           \
        if (!(condition)) ::qor::AssertFailed();   \
    } while (0)
