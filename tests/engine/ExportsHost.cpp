// A second host program for the two-process test: it initialises the
// library with the worker on the state path it is given, with every request
// through the proxy at PORT of the test's own loopback address (handed on in
// the environment), keeps the engine until it can take the
// gate mutex that the test holds, then destroys the engine.
//
//   exports_host LIBRARY STATE_PATH PORT GATE
//
// Exit codes: 0 done; 2 bad arguments; 3 the library did not load;
// 4 initialisation failed; 5 the gate was not released within a minute.
#include <cstdlib>
#include <string>

#include "engine/ReportLibraryApi.h"
#include "runtime/sync/MutexHolder.h"
#include "support/OwnLoopback.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    qor::test::ReportLibraryApi api;
    if (!api.Load(argv[1])) return 3;
    const std::u16string statePath = qor::test::U16(argv[2]);
    const auto port = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const std::u16string proxyHost = qor::test::net::OwnLoopbackHostWide();
    const QorRLResult r = api.init3(qor::test::W(statePath), qor::test::W(u"120"), qor::test::W(u"2.0"), nullptr, 1,
                                    qor::test::W(proxyHost), port, nullptr, nullptr, 1);
    if (r != 0) return 4;
    qor::MutexHolder gate;
    const std::u16string gateName = qor::test::U16(argv[4]);
    const bool released =
        gate.CreateNamed(reinterpret_cast<const qor::WideChar*>(gateName.c_str()), gateName.size(), nullptr) >= 0 &&
        gate.Wait(60000) >= 0;
    if (released) gate.Release();
    api.destroy();
    api.Unload();
    return released ? 0 : 5;
}
