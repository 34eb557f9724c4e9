// The query text of every report: twelve key-value pairs in a fixed order,
// and its signed form.
//
//   v=00003&pid=APPID&pv=VERSION&mid=FIRST-SECOND&lic=LIC&components=COMPONENTS
//   &os=OS&model=PC&marketing_id=MARKETING&action=ACTION&desc=DESC&usage=USAGE
//
// pid, pv, mid, os and marketing_id come from the identity at the time of
// building. The builders read the identity's texts without taking a lock;
// their callers hold the engine lock.
#pragma once

#include <cstdint>

#include "protocol/QueryIdentity.h"
#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// The protocol version sent as "v".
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
