// Owner-recursive mutexes: unnamed ones for one process, named ones shared by
// every process on the machine that uses the same name.
#pragma once

#include "runtime/strings/WideString.h"
#include "runtime/sync/HandleHolder.h"

namespace qor {

// The object name of a named mutex in the machine-wide namespace:
// "\BaseNamedObjects\Global\" followed by the name.
ResultCode NamedMutexObjectName(const WideChar* name, std::size_t count, WideString& objectName) noexcept;

class MutexHolder : public HandleHolder {
public:
    // An unnamed mutex that nobody owns. Requires an empty holder.
    ResultCode Create() noexcept;

    // A named mutex in the machine-wide namespace, created when it does not
    // exist and opened otherwise (then rc::kObjectExisted). An empty name gives
    // an unnamed mutex. securityDescriptor (Windows only; may be null) protects
    // a newly created object; on Linux every user may open and use the mutex.
    ResultCode CreateNamed(const WideChar* name, std::size_t count, const void* securityDescriptor) noexcept;
    ResultCode CreateNamed(const WideString& name, const void* securityDescriptor = nullptr) noexcept {
        return CreateNamed(name.Text(), name.Length(), securityDescriptor);
    }

    // Releases one level of ownership; the caller must own the mutex.
    ResultCode Release() noexcept;
};

}  // namespace qor
