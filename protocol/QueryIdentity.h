// What every report query says about the product and the machine: the
// fields of the query that come from the engine, all percent-encoded
// already. The record refers to its owner's texts, so it lives no longer
// than the owner and sees the texts as they are when a query is built.
#pragma once

#include "runtime/strings/WideString.h"

namespace qor {

struct QueryIdentity {
    const WideString& appId;           // sent as "pid"
    const WideString& productVersion;  // sent as "pv"
    const WideString& machineId;       // first part, "-", second part; sent as "mid"
    const WideString& osText;          // sent as "os"
    const WideString& marketingId;     // sent as "marketing_id"
};

}  // namespace qor
