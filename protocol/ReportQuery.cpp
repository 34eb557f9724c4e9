#include "protocol/ReportQuery.h"

#include "protocol/QueryPairs.h"
#include "protocol/QuerySignature.h"
#include "runtime/format/Formatter.h"

namespace qor {

namespace {

ResultCode AppendAscii(WideString& out, const char* text) noexcept {
    for (; *text != 0; ++text) {
        const ResultCode r = out.AppendUnit(static_cast<WideChar>(static_cast<unsigned char>(*text)));
        if (r < 0) return r;
    }
    return 0;
}

}  // namespace

ResultCode BuildReportQuery(const QueryIdentity& identity, WideString& query, const WideString& lic,
                            const WideString& components, std::int32_t usage, std::int32_t action,
                            const WideString& description) noexcept {
    WideChar actionText[kDecimalTextUnits];
    WideChar usageText[kDecimalTextUnits];
    std::size_t length = 0;
    ResultCode r = FormatSignedDecimal(action, actionText, &length);
    if (r < 0) return r;
    r = FormatSignedDecimal(action == 0 ? usage : 0, usageText, &length);
    if (r < 0) return r;
    // The values in the order of kQueryPairKeys.
    const WideChar* const values[kQueryPairCount] = {kProtocolVersion,
                                                     identity.appId.Text(),
                                                     identity.productVersion.Text(),
                                                     identity.machineId.Text(),
                                                     lic.Text(),
                                                     components.Text(),
                                                     identity.osText.Text(),
                                                     u"PC",
                                                     identity.marketingId.Text(),
                                                     actionText,
                                                     description.Text(),
                                                     usageText};
    WideString text;
    for (std::size_t i = 0; i < kQueryPairCount; ++i) {
        if (i > 0) r = text.AppendUnit(u'&');
        if (r >= 0) r = AppendAscii(text, kQueryPairKeys[i]);
        if (r >= 0) r = text.AppendUnit(u'=');
        if (r >= 0) r = text.Append(values[i]);
        if (r < 0) return r;
    }
    query = static_cast<WideString&&>(text);
    return 0;
}

ResultCode BuildSignedQuery(const QueryIdentity& identity, WideString& signedQuery, const WideString& lic,
                            const WideString& components, std::int32_t usage, std::int32_t action,
                            const WideString& description) noexcept {
    WideString query;
    ResultCode r = BuildReportQuery(identity, query, lic, components, usage, action, description);
    if (r < 0) return r;
    return SignReportQuery(query, signedQuery);
}

ResultCode BuildSignedQueryWithExpiry(const QueryIdentity& identity, WideString& signedQuery, const WideString& lic,
                                      const WideString& components, std::int32_t usage, std::int32_t action,
                                      const WideString& description, std::int32_t expired) noexcept {
    WideString query;
    ResultCode r = BuildReportQuery(identity, query, lic, components, usage, action, description);
    if (r < 0) return r;
    r = AppendExpiryFlag(query, expired);
    if (r < 0) return r;
    return SignReportQuery(query, signedQuery);
}

}  // namespace qor
