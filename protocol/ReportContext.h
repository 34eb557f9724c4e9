// What the report operations need from the object that owns them: whether
// it still takes reports, the lock shared by every process that uses the
// same state file, the state store, the fields of every query and the
// server. The engine provides it; the report operations know nothing else
// of the engine.
#pragma once

#include "protocol/ExchangeTarget.h"
#include "protocol/QueryIdentity.h"
#include "runtime/sync/MutexHolder.h"

namespace qor {

class StateStore;

class ReportContext {
public:
    // False once the owner is being stopped or torn down.
    virtual bool AcceptsReports() const noexcept = 0;
    // Owner-recursive; guards the store, the state file and every exchange.
    virtual MutexHolder& EngineLock() noexcept = 0;
    virtual StateStore& Store() noexcept = 0;
    virtual QueryIdentity Identity() const noexcept = 0;
    virtual ExchangeTarget Target() noexcept = 0;

protected:
    ReportContext() noexcept = default;
    ~ReportContext() = default;
};

}  // namespace qor
