// Internal consistency checks: a failure is a programming error and ends the
// process at once; ordinary input never reaches one.
#pragma once

namespace qor {

// Where a check failed. Each QOR_CHECK keeps its own in static storage, and
// AssertFailed copies it into its frame and into LastFailedCheck() before the
// fault, so that a debugger or a crash dump shows the condition, file and line.
// The condition's text is a static of its own, so that a check in an inline
// function keeps one copy in the library, not one for each file that uses it.
struct CheckSite {
    const char* condition;
    const char* file;
    int line;
};

[[noreturn]] void AssertFailed() noexcept;
[[noreturn]] void AssertFailed(const CheckSite& site) noexcept;

// The site of the check that failed last (null while none has): the place a
// debugger looks first.
const CheckSite* LastFailedCheck() noexcept;

}  // namespace qor

#define QOR_CHECK(condition)                                                                                           \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            static constexpr char kQorCheckCondition[] = #condition;                                                   \
            static constexpr ::qor::CheckSite kQorCheckSite{kQorCheckCondition, __FILE__, __LINE__};                   \
            ::qor::AssertFailed(kQorCheckSite);                                                                        \
        }                                                                                                              \
    } while (0)
