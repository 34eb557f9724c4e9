// Reads one request of the library as the reporting server does: the
// Base64 query and its "z" digest, checked against the signing text of this
// build, and the UI-action batch of a POST body. The result is one readable
// line; the signing text itself is never part of it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/HttpTestServer.h"

namespace qor::endpoint {

enum class DigestVerdict { Verified, Bad, Missing };

struct UiActionEntry {
    unsigned actionId = 0;
    long long epochMilliseconds = 0;
};

struct ReportDescription {
    std::string kind;                                        // "regular", "event", "ui-actions" or "unreadable"
    bool viaProxy = false;                                   // the request target was an absolute URI
    std::string host;                                        // the Host header
    std::vector<std::pair<std::string, std::string>> pairs;  // values percent-decoded
    DigestVerdict digest = DigestVerdict::Missing;
    std::string problem;  // why the request could not be read; empty when it could
    std::vector<UiActionEntry> uiActions;
    bool bodyMalformed = false;
    // The keys are the library's twelve in their order, with or without the
    // expiry flag after them.
    bool keysAsSent = false;

    // The value of a pair; null when absent.
    const std::string* Value(const std::string& key) const;
};

// The signed text is "/?" BASE64 "&z=" DIGEST, in a path or an absolute URI.
ReportDescription DescribeRequest(const test::RecordedRequest& request);

// One line: kind, host, each pair, the UI actions and the digest verdict.
std::string FormatDescription(const ReportDescription& description);

// "NextCall=<seconds>", and "NextUICall=<seconds>" when it is not empty.
std::string ScheduleAnswer(const std::string& nextCall, const std::string& nextUiCall);

}  // namespace qor::endpoint
