// Holders of synchronisation objects. A holder owns at most one object and
// closes it in its destructor. On Windows the object is a kernel handle; on
// Linux it is an object of the library's own that plays the same role.
#pragma once

#include <cstdint>

#include "runtime/base/ScopedGeneric.h"
#include "runtime/errors/ResultCode.h"

namespace qor {

// Time-outs are milliseconds; this value waits without a time limit.
constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// A kernel handle (Windows) or the library's stand-in object (Linux); closing
// is the platform half's.
struct KernelHandleTraits {
    static void* InvalidValue() noexcept { return nullptr; }
    static ResultCode Free(void* handle) noexcept;
};
using ScopedKernelHandle = ScopedGeneric<void*, KernelHandleTraits>;

class HandleHolder {
public:
    HandleHolder() noexcept = default;
    virtual ~HandleHolder();
    HandleHolder(const HandleHolder&) = delete;
    HandleHolder& operator=(const HandleHolder&) = delete;

    // Closes the object. An empty holder gives 0; a failure keeps the holder
    // owning.
    virtual ResultCode Close() noexcept { return handle_.Close(); }

    // Waits until the object is signalled (an event is set, a mutex becomes
    // free, a thread ends): 0, rc::kMutexAbandoned when a mutex was abandoned
    // by its owner (the caller owns it now), rc::kWaitTimeout on time-out. A
    // wait of 0 tests without blocking. Requires an owning holder.
    ResultCode Wait(std::uint32_t milliseconds) const noexcept;

    bool HasHandle() const noexcept { return handle_.IsValid(); }
    // The object; requires an owning holder.
    void* Handle() const noexcept;

protected:
    // Stores a newly created object; the holder must be empty.
    void Adopt(void* handle) noexcept;

private:
    ScopedKernelHandle handle_;
};

}  // namespace qor
