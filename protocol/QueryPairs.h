// The keys of a report's query, in the order they are sent, and the key the
// expiry flag adds. The query builder writes them from here; the reporting
// endpoint of tools/ (and any reader of the requests) checks against them.
// Plain ASCII and no other header, so a program outside the library can
// include this file alone.
#pragma once

#include <cstddef>

namespace qor {

enum class QueryPair : std::size_t {
    Version,         // the protocol version
    AppId,           // the host's application id
    ProductVersion,  // the host's product version, percent-encoded
    MachineId,       // first part, "-", second part
    Licence,         // the licence type, decimal or empty
    Components,      // percent-encoded
    Os,              // the percent-encoded description of the system
    Model,           // always "PC"
    MarketingId,     // percent-encoded
    Action,          // 0 for a regular report, the event's or UI action's id otherwise
    Description,     // percent-encoded
    Usage,           // a regular row's count; 0 for every other action
    Count
};

inline constexpr const char* kQueryPairKeys[static_cast<std::size_t>(QueryPair::Count)] = {
    "v", "pid", "pv", "mid", "lic", "components", "os", "model", "marketing_id", "action", "desc", "usage"};

inline constexpr std::size_t kQueryPairCount = static_cast<std::size_t>(QueryPair::Count);

// Appended after the twelve pairs by a report with an expiry flag.
inline constexpr const char* kExpiryPairKey = "exp";

inline constexpr const char* QueryPairKey(QueryPair pair) { return kQueryPairKeys[static_cast<std::size_t>(pair)]; }

}  // namespace qor
