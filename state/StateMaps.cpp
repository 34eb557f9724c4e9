#include "state/StateMaps.h"

#include "runtime/strings/Compare.h"

namespace qor {
namespace {

const WideChar* OrEmpty(const WideChar* text) noexcept { return text ? text : WideString::EmptyText(); }

}  // namespace

ResultCode RegularMessageRow::Assign(std::int32_t type, const WideChar* componentText, const WideChar* appIdText,
                                     const WideChar* versionText, std::int32_t hasExpired,
                                     std::uint8_t expired) noexcept {
    ResultCode r = components.Assign(OrEmpty(componentText));
    if (r < 0) return r;
    r = applicationId.Assign(OrEmpty(appIdText));
    if (r < 0) return r;
    r = productVersion.Assign(OrEmpty(versionText));
    if (r < 0) return r;
    licenseType = type;
    hasLicenseExpired = hasExpired;
    // The callers pass the host's flag byte; the row and the file carry 0 or
    // 1, so that a row read back from the file equals the one recorded.
    licenseExpired = expired != 0 ? 1 : 0;
    return 0;
}

ResultCode RegularMessageRow::Assign(const RegularMessageRow& other) noexcept {
    if (this == &other) return 0;
    ResultCode r = components.Assign(other.components);
    if (r < 0) return r;
    r = applicationId.Assign(other.applicationId);
    if (r < 0) return r;
    r = productVersion.Assign(other.productVersion);
    if (r < 0) return r;
    licenseType = other.licenseType;
    hasLicenseExpired = other.hasLicenseExpired;
    licenseExpired = other.licenseExpired;
    return 0;
}

void RegularMessageRow::Clear() noexcept {
    licenseType = 0;
    components.Assign(static_cast<const WideChar*>(nullptr));
    applicationId.Assign(static_cast<const WideChar*>(nullptr));
    productVersion.Assign(static_cast<const WideChar*>(nullptr));
    hasLicenseExpired = 0;
    licenseExpired = 0;
}

bool RegularMessageRow::operator==(const RegularMessageRow& other) const noexcept {
    return licenseType == other.licenseType && hasLicenseExpired == other.hasLicenseExpired &&
           licenseExpired == other.licenseExpired && components == other.components &&
           applicationId == other.applicationId && productVersion == other.productVersion;
}

int CompareTextBytes(const WideString& a, const WideString& b) noexcept {
    return CompareOrdinal(a.Text(), a.Length(), b.Text(), b.Length());
}

bool RegularMessageOrder::operator()(const RegularMessageRow& a, const RegularMessageRow& b) const noexcept {
    if (a.licenseType != b.licenseType) return a.licenseType < b.licenseType;
    int c = CompareTextBytes(a.components, b.components);
    if (c != 0) return c < 0;
    c = CompareTextBytes(a.applicationId, b.applicationId);
    if (c != 0) return c < 0;
    c = CompareTextBytes(a.productVersion, b.productVersion);
    if (c != 0) return c < 0;
    // Tie-break: keeps rows that differ only in the expiry pair apart but
    // adjacent, so that equality of all six fields is the row's identity.
    if (a.hasLicenseExpired != b.hasLicenseExpired) return a.hasLicenseExpired < b.hasLicenseExpired;
    return a.licenseExpired < b.licenseExpired;
}

}  // namespace qor
