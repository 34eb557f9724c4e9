// The query text of every report: the twelve key-value pairs of
// QueryPairs.h in their fixed order, "KEY=VALUE" joined by "&", and its
// signed form.
//
// The identity's values come from the identity at the time of building. The
// builders read the identity's texts without taking a lock; their callers
// hold the engine lock.
#pragma once

#include <cstdint>

#include "protocol/QueryIdentity.h"
#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// The value of QueryPair::Version.
inline constexpr const WideChar* kProtocolVersion = u"00003";

// Builds the twelve-pair query into `query` (replacing its contents on
// success). `lic` is decimal digits or empty; `components` and `description`
// are already percent-encoded by the caller (or empty). "usage" carries
// `usage` only when `action` is 0, and 0 for every other action.
ResultCode BuildReportQuery(const QueryIdentity& identity, WideString& query, const WideString& lic,
                            const WideString& components, std::int32_t usage, std::int32_t action,
                            const WideString& description) noexcept;

// BuildReportQuery, then SignReportQuery in place.
ResultCode BuildSignedQuery(const QueryIdentity& identity, WideString& signedQuery, const WideString& lic,
                            const WideString& components, std::int32_t usage, std::int32_t action,
                            const WideString& description) noexcept;

// BuildReportQuery, then AppendExpiryFlag, then SignReportQuery; the
// "exp" pair therefore travels inside the Base64 block.
ResultCode BuildSignedQueryWithExpiry(const QueryIdentity& identity, WideString& signedQuery, const WideString& lic,
                                      const WideString& components, std::int32_t usage, std::int32_t action,
                                      const WideString& description, std::int32_t expired) noexcept;

}  // namespace qor
