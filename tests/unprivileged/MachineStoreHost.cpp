// A host process for the machine store tests: optionally as another user,
// it initialises the library on the state path it is given (no worker, no
// proxy), records one regular report, reads the machine identifier and
// destroys the engine, then prints one line:
//
//   init=XXXXXXXX report=XXXXXXXX id=<the machine identifier, or nothing>
//
//   machine_store_host STATE_PATH [USER]
//
// Exit status: 0 the line was printed, 2 bad arguments or the user could not
// be taken, 3 the library did not load.
#include <cstdio>
#include <string>

#include "stress/HostExports.h"
#include "stress/HostPlatform.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    if (argc == 3 && !qor::test::RunAsUser(argv[2])) return 2;
    qor::test::HostExports exports;
    if (!exports.Load()) return 3;
    const QorRLResult init = exports.Initialize(argv[1], 0, false);
    QorRLResult report = 1;
    char id[128] = {};
    if (init == 0) {
        report = exports.regular(1, qor::test::Wide(u"store"));
        std::uint32_t required = 0;
        if (exports.machineId2(id, sizeof id, &required) != 0) id[0] = 0;
        exports.destroy();
    }
    std::printf("init=%08X report=%08X id=%s\n", static_cast<unsigned>(init), static_cast<unsigned>(report), id);
    std::fflush(stdout);
    return 0;
}
