// What one exchange with the reporting server needs from the engine: the
// internet handle, the server, the proxy credentials and the exchange's
// limits. The texts belong to the engine and outlive the exchange.
#pragma once

#include <cstdint>

#include "protocol/ExchangeLimits.h"
#include "protocol/InternetHandle.h"
#include "runtime/strings/WideString.h"

namespace qor {

struct ExchangeTarget {
    InternetHandle* internet = nullptr;
    const WideChar* serverHost = u"";
    std::uint16_t serverPort = 80;
    // Given to the proxy only when the user is not empty; an empty password
    // then counts as the empty text.
    const WideChar* proxyUser = u"";
    const WideChar* proxyPassword = u"";
    ExchangeLimits limits;
};

}  // namespace qor
