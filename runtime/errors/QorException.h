// The library's single exception type: carries one result code through code
// that cannot return one (constructors, operators, string growth).
#pragma once

#include "runtime/errors/ResultCode.h"

namespace qor {

class QorException {
public:
    explicit QorException(ResultCode code) noexcept : code_(code) {}
    ResultCode Code() const noexcept { return code_; }

private:
    ResultCode code_;
};

[[noreturn]] void ThrowResult(ResultCode code);

// Throws a QorException when the result is negative.
inline void ThrowOnFailure(ResultCode result) {
    if (result < 0) ThrowResult(result);
}

// Runs fn and turns a QorException into its code; for engine operations.
template <typename Fn>
ResultCode CatchResult(Fn&& fn) noexcept {
    try {
        return fn();
    } catch (const QorException& e) {
        return e.Code();
    } catch (...) {
        return rc::kUnexpectedException;
    }
}

}  // namespace qor
