// What every report query says about the product and the machine: the
// fields of the query that come from the engine, all percent-encoded
// already. The record refers to its owner's texts, so it lives no longer
// than the owner and sees the texts as they are when a query is built.
#pragma once

#include "runtime/strings/WideString.h"

namespace qor {

struct QueryIdentity {
    const WideString& appId;           // QueryPair::AppId
    const WideString& productVersion;  // QueryPair::ProductVersion
    const WideString& machineId;       // QueryPair::MachineId
    const WideString& osText;          // QueryPair::Os
    const WideString& marketingId;     // QueryPair::MarketingId
};

}  // namespace qor
