// The Linux stand-ins for kernel objects: what a HandleHolder's handle
// points at there. Each kind knows how to be waited on; closing the holder
// deletes it.
#pragma once

#include <cstdint>

#include "runtime/errors/ResultCode.h"

namespace qor {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // The same results as a wait on a kernel object: 0, rc::kMutexAbandoned
    // (mutex abandoned, now owned), rc::kWaitTimeout (time-out).
    virtual ResultCode Wait(std::uint32_t milliseconds) noexcept = 0;
};

inline KernelObject* AsKernelObject(void* handle) noexcept { return static_cast<KernelObject*>(handle); }

}  // namespace qor
