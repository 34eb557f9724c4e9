#include "runtime/sync/HandleHolder.h"

#include "runtime/errors/AssertFailed.h"

namespace qor {

// The holder of the handle closes it, once, whatever the outcome.
HandleHolder::~HandleHolder() = default;

void* HandleHolder::Handle() const noexcept {
    QOR_CHECK(handle_.IsValid());
    return handle_.Get();
}

void HandleHolder::Adopt(void* handle) noexcept {
    QOR_CHECK(!handle_.IsValid() && handle != nullptr);
    handle_.Reset(handle);
}

}  // namespace qor
