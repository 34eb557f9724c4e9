#include "server/ingest/RequestDecoder.h"

#include "server/ingest/Base64Text.h"
#include "server/ingest/UiBatch.h"

namespace qor::server {

const char* KindName(ReportKind kind) {
    switch (kind) {
        case ReportKind::Regular:
            return "regular";
        case ReportKind::Event:
            return "event";
        case ReportKind::UiBatch:
            return "ui-batch";
    }
    return "unknown";
}

const char* RejectionName(Rejection rejection) {
    switch (rejection) {
        case Rejection::None:
            return "none";
        case Rejection::Method:
            return "method";
        case Rejection::NoQuery:
            return "no_query";
        case Rejection::NoDigest:
            return "no_digest";
        case Rejection::BadDigest:
            return "bad_digest";
        case Rejection::BadBase64:
            return "bad_base64";
        case Rejection::BadPairs:
            return "bad_pairs";
        case Rejection::BadBody:
            return "bad_body";
        case Rejection::BodyTooLarge:
            return "body_too_large";
        case Rejection::Busy:
            return "busy";
        case Rejection::SlowClient:
            return "slow_client";
        case Rejection::StoreFailed:
            return "store_failed";
    }
    return "unknown";
}

int RejectionStatus(Rejection rejection) {
    switch (rejection) {
        case Rejection::None:
            return 200;
        case Rejection::Method:
            return 405;
        case Rejection::BadDigest:
            return 403;
        case Rejection::BodyTooLarge:
            return 413;
        case Rejection::SlowClient:
            return 408;
        case Rejection::Busy:
        case Rejection::StoreFailed:
            return 503;
        default:
            return 400;
    }
}

DecodeResult DecodeRequest(std::string_view method, std::string_view target, std::string_view body,
                           const SigningText& signingText, const CodePages& codePages) {
    DecodeResult result;
    const bool post = method == "POST";
    if (!post && method != "GET") {
        result.rejection = Rejection::Method;
        return result;
    }
    SignedParts parts;
    switch (SplitSignedTarget(target, parts)) {
        case TargetProblem::NoQuery:
            result.rejection = Rejection::NoQuery;
            return result;
        case TargetProblem::NoDigest:
            result.rejection = Rejection::NoDigest;
            return result;
        case TargetProblem::None:
            break;
    }
    if (!DigestMatches(signingText, parts)) {
        result.rejection = Rejection::BadDigest;
        result.detail = "the digest does not match this server's signing text";
        return result;
    }
    Report& report = result.report;
    if (!DecodeBase64(parts.base64, report.rawQuery)) {
        result.rejection = Rejection::BadBase64;
        return result;
    }
    const PairsProblem problem = ParseReportPairs(report.rawQuery, codePages, report);
    if (problem != PairsProblem::None) {
        result.rejection = Rejection::BadPairs;
        result.detail = PairsProblemName(problem);
        return result;
    }
    if (post) {
        report.kind = ReportKind::UiBatch;
        if (!DecodeUiBatch(body, report.uiActions)) {
            result.rejection = Rejection::BadBody;
            return result;
        }
    } else {
        report.kind = report.action != 0 ? ReportKind::Event : ReportKind::Regular;
    }
    return result;
}

}  // namespace qor::server
