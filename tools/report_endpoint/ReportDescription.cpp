#include "report_endpoint/ReportDescription.h"

#include <cstdint>
#include <iterator>

#include "QorBuildSettings.h"
#include "protocol/QueryPairs.h"
#include "support/IndependentVerifier.h"

namespace qor::endpoint {
namespace {

constexpr std::size_t kBatchCountBytes = 2;
constexpr std::size_t kBatchEntryBytes = 10;  // 16-bit action id, 64-bit milliseconds

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The request target without "http://host[:port]" in front.
std::string PathOf(const std::string& target, bool& viaProxy) {
    viaProxy = target.rfind("http://", 0) == 0;
    if (!viaProxy) return target;
    const std::size_t slash = target.find('/', 7);
    return slash == std::string::npos ? std::string("/") : target.substr(slash);
}

// SHA-1 of the Base64 text followed by this build's signing text. The copy
// of the signing text lives only inside this function.
bool DigestMatches(const std::string& base64, const std::string& digest) {
    std::string input = base64;
    for (const char c : settings::kSigningText) {
        if (c != 0) input.push_back(c);
    }
    const bool match = test::Sha1Hex(input) == digest;
    input.assign(input.size(), '\0');
    return match;
}

void SplitPairs(const std::string& query, ReportDescription& out) {
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t equals = pair.find('=');
            if (equals == std::string::npos) {
                out.pairs.emplace_back(pair, std::string());
            } else {
                out.pairs.emplace_back(pair.substr(0, equals), PercentDecoded(pair.substr(equals + 1)));
            }
        }
        start = end + 1;
    }
}

std::uint64_t LittleEndian(const std::string& bytes, std::size_t at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

// Count (16 bits), then per action its id (16 bits) and its time in
// milliseconds since 1970 (64 bits), all little-endian.
void DecodeUiBatch(const std::string& body, ReportDescription& out) {
    if (body.size() < kBatchCountBytes) {
        out.bodyMalformed = true;
        return;
    }
    const std::size_t count = static_cast<std::size_t>(LittleEndian(body, 0, 2));
    if (body.size() != kBatchCountBytes + count * kBatchEntryBytes) {
        out.bodyMalformed = true;
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kBatchCountBytes + i * kBatchEntryBytes;
        UiActionEntry entry;
        entry.actionId = static_cast<unsigned>(LittleEndian(body, at, 2));
        entry.epochMilliseconds = static_cast<long long>(LittleEndian(body, at + 2, 8));
        out.uiActions.push_back(entry);
    }
}

bool KeysAsSent(const ReportDescription& out) {
    const std::size_t count = out.pairs.size();
    if (count != kQueryPairCount && count != kQueryPairCount + 1) return false;
    for (std::size_t i = 0; i < kQueryPairCount; ++i) {
        if (out.pairs[i].first != kQueryPairKeys[i]) return false;
    }
    return count == kQueryPairCount || out.pairs.back().first == kExpiryPairKey;
}

}  // namespace

const std::string* ReportDescription::Value(const std::string& key) const {
    for (const auto& pair : pairs) {
        if (pair.first == key) return &pair.second;
    }
    return nullptr;
}

ReportDescription DescribeRequest(const test::RecordedRequest& request) {
    ReportDescription out;
    out.kind = "unreadable";
    if (const std::string* host = request.Header("Host")) out.host = *host;
    const std::string path = PathOf(request.Target(), out.viaProxy);
    if (path.rfind("/?", 0) != 0) {
        out.problem = "no query";
        return out;
    }
    const std::string signedText = path.substr(2);
    const std::size_t z = signedText.rfind("&z=");
    const std::string base64 = z == std::string::npos ? signedText : signedText.substr(0, z);
    const std::optional<std::string> query = test::DecodeBase64(base64);
    if (!query) {
        out.problem = "query is not Base64";
        return out;
    }
    if (z != std::string::npos) {
        out.digest = DigestMatches(base64, signedText.substr(z + 3)) ? DigestVerdict::Verified : DigestVerdict::Bad;
    }
    SplitPairs(*query, out);
    out.keysAsSent = KeysAsSent(out);
    const std::string* action = out.Value(QueryPairKey(QueryPair::Action));
    if (request.Method() == "POST") {
        out.kind = "ui-actions";
        DecodeUiBatch(request.body, out);
    } else if (action != nullptr && *action != "0") {
        out.kind = "event";
    } else {
        out.kind = "regular";
    }
    return out;
}

std::string FormatDescription(const ReportDescription& description) {
    std::string line = description.kind;
    if (description.viaProxy) line += " (via proxy)";
    line += " host=" + description.host;
    if (!description.problem.empty()) return line + " | " + description.problem + " | digest not checked";
    line += " |";
    for (const auto& pair : description.pairs) line += " " + pair.first + "=" + pair.second;
    if (!description.keysAsSent) line += " | keys not as the library sends them";
    if (description.kind == "ui-actions") {
        line += " | batch";
        if (description.bodyMalformed) {
            line += " malformed";
        } else {
            line += " of " + std::to_string(description.uiActions.size()) + ":";
            for (const UiActionEntry& entry : description.uiActions) {
                line += " " + std::to_string(entry.actionId) + "@" + std::to_string(entry.epochMilliseconds);
            }
        }
    }
    switch (description.digest) {
        case DigestVerdict::Verified:
            line += " | digest verified";
            break;
        case DigestVerdict::Bad:
            line += " | digest BAD";
            break;
        case DigestVerdict::Missing:
            line += " | digest missing";
            break;
    }
    return line;
}

std::string ScheduleAnswer(const std::string& nextCall, const std::string& nextUiCall) {
    std::string answer = "NextCall=" + nextCall;
    if (!nextUiCall.empty()) answer += "\r\nNextUICall=" + nextUiCall;
    return answer;
}

}  // namespace qor::endpoint
