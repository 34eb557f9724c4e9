#include "server/ingest/ReportPairs.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "server/ingest/TextDecoding.h"

namespace qor::server {

namespace {

enum Key { kV, kPid, kPv, kMid, kLic, kComponents, kOs, kModel, kMarketingId, kAction, kDesc, kUsage, kExp, kKeyCount };

constexpr std::array<std::string_view, kKeyCount> kKeys = {
    "v", "pid", "pv", "mid", "lic", "components", "os", "model", "marketing_id", "action", "desc", "usage", "exp"};

int KeyIndex(std::string_view key) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (kKeys[i] == key) return static_cast<int>(i);
    }
    return -1;
}

// A decimal 32-bit number as "%d" writes it.
bool ParseInt32(std::string_view text, std::int32_t& out) {
    if (text.empty() || text.size() > 11) return false;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return false;
    }
    const long long value = std::strtoll(std::string(text).c_str(), nullptr, 10);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

}  // namespace

const char* PairsProblemName(PairsProblem problem) {
    switch (problem) {
        case PairsProblem::None:
            return "none";
        case PairsProblem::Missing:
            return "pair_missing";
        case PairsProblem::Repeated:
            return "pair_repeated";
        case PairsProblem::BadNumber:
            return "bad_number";
        case PairsProblem::BadText:
            return "bad_text";
    }
    return "unknown";
}

PairsProblem ParseReportPairs(std::string_view query, const CodePages& codePages, Report& report) {
    std::array<std::string_view, kKeyCount> values{};
    std::array<bool, kKeyCount> seen{};
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        const int key = KeyIndex(pair.substr(0, equals));
        if (key < 0) continue;
        if (seen[key]) return PairsProblem::Repeated;
        seen[key] = true;
        values[key] = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    }
    for (int key = 0; key < kExp; ++key) {
        if (!seen[key]) return PairsProblem::Missing;
    }
    if (values[kMid].empty()) return PairsProblem::Missing;

    std::string os;
    if (!DecodeReportText(values[kOs], codePages.other, os)) return PairsProblem::BadText;
    const std::string& codePage = os.rfind("Windows", 0) == 0 ? codePages.windows : codePages.other;
    const struct {
        Key key;
        std::string* field;
    } texts[] = {{kV, &report.protocolVersion}, {kPid, &report.product},        {kPv, &report.version},
                 {kComponents, &report.components}, {kOs, &report.os},       {kModel, &report.model},
                 {kMarketingId, &report.marketingId}, {kDesc, &report.description}};
    for (const auto& text : texts) {
        if (!DecodeReportText(values[text.key], codePage, *text.field)) return PairsProblem::BadText;
    }
    report.machine.assign(values[kMid]);

    std::int32_t number = 0;
    if (values[kLic].empty()) {
        report.licence.reset();
    } else {
        if (!ParseInt32(values[kLic], number)) return PairsProblem::BadNumber;
        report.licence = number;
    }
    if (!ParseInt32(values[kAction], report.action) || !ParseInt32(values[kUsage], report.usage)) {
        return PairsProblem::BadNumber;
    }
    report.expired.reset();
    if (seen[kExp]) {
        if (values[kExp] != "0" && values[kExp] != "1") return PairsProblem::BadNumber;
        report.expired = values[kExp] == "1";
    }
    return PairsProblem::None;
}

}  // namespace qor::server
