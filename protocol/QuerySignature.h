// The licence-expiry pair and the signed request text.
//
// The server never receives the query in readable form: it gets the Base64
// form of the query's ANSI bytes (RFC 4648, standard alphabet, "=" padding,
// no line breaks) followed by "&z=" and 40 lowercase hexadecimal digits, the
// SHA-1 digest over the Base64 text followed by the signing text that the
// server shares. The signing text is a build setting; it never leaves the
// library, only the digest does, and no copy of it outlives the signing.
#pragma once

#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// True when the signing text of the build is exactly 39 printable ASCII
// characters. The build refuses other values already; the engine checks
// again before it is configured and before every signature.
bool SigningTextIsValid() noexcept;

// Appends "&exp=1" when the low 8 bits of `expired` are non-zero, else
// "&exp=0". On failure the query is unchanged.
ResultCode AppendExpiryFlag(WideString& query, std::int32_t expired) noexcept;

// Turns `query` into BASE64 "&z=" DIGEST. `query` and `signedQuery` may be
// the same string; the query is read completely before the output is
// written, and on failure the output is unchanged. A signing text that is
// not exactly 39 printable ASCII characters gives rc::kInvalidParameter.
ResultCode SignReportQuery(const WideString& query, WideString& signedQuery) noexcept;

}  // namespace qor
