// One request of the library from the receiving side: method, target and
// body in; the decoded report, or the reason it is refused, out.
#pragma once

#include <string>
#include <string_view>

#include "server/ingest/Report.h"
#include "server/ingest/ReportPairs.h"
#include "server/ingest/SignedRequest.h"

namespace qor::server {

// Why a request was refused. The names are what the store counts and the
// log shows; the HTTP status is what the client gets.
enum class Rejection {
    None,
    Method,       // neither GET nor POST
    NoQuery,      // no "/?" query
    NoDigest,     // no "&z=" pair
    BadDigest,    // the digest does not match the signing text
    BadBase64,    // the block is no Base64
    BadPairs,     // pairs missing, repeated or unreadable
    BadBody,      // a POST body that is no UI batch
    BodyTooLarge,
    Busy,         // the body memory budget is spent
    SlowClient,   // closed at the time limit
    StoreFailed,  // the database refused the report
};

const char* RejectionName(Rejection rejection);
int RejectionStatus(Rejection rejection);

struct DecodeResult {
    Rejection rejection = Rejection::None;
    std::string detail;  // more about the reason; never any part of the request
    Report report;
};

DecodeResult DecodeRequest(std::string_view method, std::string_view target, std::string_view body,
                           const SigningText& signingText, const CodePages& codePages);

}  // namespace qor::server
