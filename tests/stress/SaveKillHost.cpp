// The host that test_save_kill kills while it saves: it loads the built
// library, initialises it on the state file without a worker, writes "i",
// and then records without end, writing one byte after each recording that
// returned 0 and before it starts the next, so that the test knows every
// call that completed before the kill.
//
//   save_kill_host tail  state=PATH
//       Recording j is the regular report of licence type -(j + 1) with a
//       long components text: each new row sorts before every row of the
//       file, so each save rewrites the file's whole tail. Writes "r".
//   save_kill_host small state=PATH
//       Even j: the regular report of licence type (j / 2) % 5, "small";
//       odd j: the UI action (j / 2) & 0x7FFF. Writes "r" or "u".
//
// Exit status: 2 bad arguments, 3 the library did not load, 4 the
// initialisation failed, 5 a recording failed (after writing "x").
#include <cstdio>
#include <string>

#include "stress/HostExports.h"

namespace {

void Put(char byte) {
    std::fputc(byte, stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string workload = argv[1];
    const std::string state = argv[2];
    if (state.rfind("state=", 0) != 0 || (workload != "tail" && workload != "small")) return 2;
    qor::test::HostExports exports;
    if (!exports.Load()) return 3;
    if (exports.Initialize(state.substr(6), 0, false) != 0) return 4;
    Put('i');
    const std::u16string tail = qor::test::Utf16("tail" + std::string(1000, 't'));
    for (std::int32_t j = 0;; ++j) {
        QorRLResult r = 0;
        char done = 'r';
        if (workload == "tail") {
            r = exports.regular(-(j + 1), qor::test::Wide(tail));
        } else if (j % 2 == 0) {
            r = exports.regular((j / 2) % 5, qor::test::Wide(u"small"));
        } else {
            r = exports.uiAction((j / 2) & 0x7FFF);
            done = 'u';
        }
        if (r != 0) {
            Put('x');
            std::fprintf(stderr, "save_kill_host: recording %d answered %08X\n", j, static_cast<unsigned>(r));
            return 5;
        }
        Put(done);
    }
}
