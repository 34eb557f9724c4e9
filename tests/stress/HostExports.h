// The thirteen exports of the built library, loaded at run time as a host
// loads them (ReportLibraryApi), and the small helpers the reliability
// programs share.
#pragma once

#include <cstdint>
#include <string>

#include "api/ReportLibrary.h"
#include "engine/ReportLibraryApi.h"

namespace qor::test {

struct HostExports : ReportLibraryApi {
    // Loads the library and looks every export up; false when any is missing.
    bool Load(const char* path = QOR_REPORT_LIBRARY_PATH);
    // Unloads it (FreeLibrary, dlclose); the pointers are cleared.
    void Unload();

    // QorRLInitialization3 with application id 120, the state file at
    // `statePath` and, when `proxyPort` is not 0, every request sent through
    // the proxy at proxyPort of the test's own loopback address, which the
    // test server serves (in a host program, the address of the test that
    // started it).
    QorRLResult Initialize(const std::string& statePath, std::uint16_t proxyPort, bool startWorker) const;
    // The same with the proxy at proxyHost:proxyPort, for a server that
    // listens elsewhere (the reporting server on 127.0.0.1).
    QorRLResult Initialize(const std::string& statePath, const std::string& proxyHost, std::uint16_t proxyPort,
                           bool startWorker) const;
};

// The library loaded once for the whole test program and never unloaded:
// the runtime's start-up tables are not freed by an unload, which the leak
// checker would report once per unload.
HostExports& LoadedOnce();

// Plain ASCII text (paths, names) as the interface's UTF-16 text.
std::u16string Utf16(const std::string& ascii);
inline const QorRLChar* Wide(const std::u16string& text) { return reinterpret_cast<const QorRLChar*>(text.c_str()); }
inline const QorRLChar* Wide(const char16_t* text) { return reinterpret_cast<const QorRLChar*>(text); }

// UTC milliseconds since 1970 from the clock the library reads for the
// times of UI actions, which the batch carries in the same unit.
std::int64_t UtcMillisecondsNow();

}  // namespace qor::test
