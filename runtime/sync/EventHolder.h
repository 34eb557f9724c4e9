// Manual-reset events: once set they stay signalled until reset.
#pragma once

#include "runtime/sync/HandleHolder.h"

namespace qor {

class EventHolder : public HandleHolder {
public:
    // A new event, not signalled. Requires an empty holder.
    ResultCode Create() noexcept;
    ResultCode Set() noexcept;
    ResultCode Reset() noexcept;
};

}  // namespace qor
