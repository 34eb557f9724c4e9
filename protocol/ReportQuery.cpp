#include "protocol/ReportQuery.h"

#include "protocol/QuerySignature.h"
#include "runtime/errors/QorException.h"
#include "runtime/format/Formatter.h"

namespace qor {

ResultCode BuildReportQuery(const QueryIdentity& identity, WideString& query, const WideString& lic,
                            const WideString& components, std::int32_t usage, std::int32_t action,
                            const WideString& description) noexcept {
    return CatchResult([&]() -> ResultCode {
        return FormatWide(query, u"%s=%s&%s=%s&%s=%s&%s=%s&%s=%s&%s=%s&%s=%s&%s=%s&%s=%s&%s=%d&%s=%s&%s=%d", u"v",
                          kProtocolVersion, u"pid", identity.appId.Text(), u"pv", identity.productVersion.Text(),
                          u"mid", identity.machineId.Text(), u"lic", lic.Text(), u"components", components.Text(),
                          u"os", identity.osText.Text(), u"model", u"PC", u"marketing_id", identity.marketingId.Text(),
                          u"action", action, u"desc", description.Text(), u"usage", action == 0 ? usage : 0);
    });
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
