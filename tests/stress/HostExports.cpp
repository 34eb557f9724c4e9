#include "stress/HostExports.h"

#include "runtime/sync/Clock.h"
#include "support/OwnLoopback.h"

namespace qor::test {
bool HostExports::Load(const char* path) {
    const bool all = ReportLibraryApi::Load(path);
    if (!all) Unload();
    return all;
}

void HostExports::Unload() {
    ReportLibraryApi::Unload();
    *this = HostExports();
}

QorRLResult HostExports::Initialize(const std::string& statePath, std::uint16_t proxyPort, bool startWorker) const {
    return Initialize(statePath, net::OwnLoopbackHost(), proxyPort, startWorker);
}

QorRLResult HostExports::Initialize(const std::string& statePath, const std::string& proxyHost, std::uint16_t proxyPort,
                                    bool startWorker) const {
    const std::u16string path = Utf16(statePath);
    const std::u16string proxy = Utf16(proxyHost);
    return init3(Wide(path), Wide(u"120"), Wide(u"2013.0.1"), Wide(u"reliability"), proxyPort != 0 ? 1 : 0, Wide(proxy),
                 proxyPort, nullptr, nullptr, startWorker ? 1 : 0);
}

HostExports& LoadedOnce() {
    static HostExports exports = [] {
        HostExports loaded;
        (void)loaded.Load();
        return loaded;
    }();
    return exports;
}

std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::int64_t UtcMillisecondsNow() {
    return static_cast<std::int64_t>((GetSystemTimeNow() - kUnixEpochSystemTime) / 10000u);
}

}  // namespace qor::test
