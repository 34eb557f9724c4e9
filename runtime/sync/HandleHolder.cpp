#include "runtime/sync/HandleHolder.h"

#include "runtime/errors/AssertFailed.h"

namespace qor {

HandleHolder::~HandleHolder() { HandleHolder::Close(); }

void* HandleHolder::Handle() const noexcept {
    QOR_CHECK(state_ == 1);
    return handle_;
}

void HandleHolder::Adopt(void* handle) noexcept {
    QOR_CHECK(state_ == 0);
    handle_ = handle;
    state_ = 1;
}

}  // namespace qor
