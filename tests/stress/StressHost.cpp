// A host process of the reliability programs: it loads the built library as
// a product does and drives it through the exports.
//
//   stress_host load     state=PATH port=N worker=0|1 process=I recordings=M log=FILE [hold=1]
//       Records M regular reports (licence type j % 3, components "p<I>")
//       and M UI actions (ids I * M + j), logging each UI action with the
//       times just before and after its call, then the regular reports that
//       were recorded per licence type. With hold=1 it writes "d" when done
//       and destroys the engine only after a byte arrives on its input.
//   stress_host record   state=PATH
//       Records regular reports and UI actions without end, no worker, and
//       writes one byte after each recording that returned 0: "r" or "u".
//   stress_host commands state=PATH port=N worker=0|1 [user=NAME]
//       Initialises, writes its result as 8 hexadecimal digits, then obeys
//       one-byte commands from its input, answering each with the result:
//       "r" a regular report, "u" a UI action, "e" an event report, "q"
//       QorRLDestroy and the end. user= runs it as that ordinary user.
//
// port= is the test server's port, reached as the proxy at the loopback
// address of the test that started this program; 0 means no proxy.
// Exit status: 0 done, 2 bad arguments, 3 the library did not load, 4 the
// initialisation failed, 5 a recording failed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "stress/HostExports.h"
#include "stress/HostPlatform.h"

namespace {

using qor::test::HostExports;

std::map<std::string, std::string> Options(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::size_t equals = argument.find('=');
        if (equals != std::string::npos) options[argument.substr(0, equals)] = argument.substr(equals + 1);
    }
    return options;
}

unsigned long Number(const std::map<std::string, std::string>& options, const char* name, unsigned long fallback) {
    const auto found = options.find(name);
    return found == options.end() ? fallback : std::strtoul(found->second.c_str(), nullptr, 10);
}

void Put(const char* bytes, std::size_t count) {
    std::fwrite(bytes, 1, count, stdout);
    std::fflush(stdout);
}

void PutResult(QorRLResult r) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(r));
    Put(text, 8);
}

int Load(const HostExports& exports, const std::map<std::string, std::string>& options) {
    const unsigned long process = Number(options, "process", 0);
    const unsigned long recordings = Number(options, "recordings", 1000);
    const auto log = options.find("log");
    if (log == options.end()) return 2;
    std::FILE* out = std::fopen(log->second.c_str(), "w");
    if (out == nullptr) return 2;
    const std::u16string components = qor::test::Utf16("p" + std::to_string(process));
    unsigned long recorded[3] = {0, 0, 0};
    int status = 0;
    for (unsigned long j = 0; j < recordings; ++j) {
        const unsigned long id = process * recordings + j;
        const std::int64_t before = qor::test::UtcMillisecondsNow();
        const QorRLResult ui = exports.uiAction(static_cast<int32_t>(id));
        const std::int64_t after = qor::test::UtcMillisecondsNow();
        std::fprintf(out, "ui %lu %lld %lld %08X\n", id, static_cast<long long>(before), static_cast<long long>(after),
                     static_cast<unsigned>(ui));
        if (ui < 0) status = 5;
        const QorRLResult regular = exports.regular(static_cast<int32_t>(j % 3), qor::test::Wide(components));
        if (regular == 0)
            ++recorded[j % 3];
        else
            status = 5;
    }
    for (int type = 0; type < 3; ++type) {
        std::fprintf(out, "regular p%lu %d %lu\n", process, type, recorded[type]);
    }
    std::fclose(out);
    if (Number(options, "hold", 0) != 0) {
        Put("d", 1);
        (void)std::getchar();
        // An event report waits for the engine lock, which the worker holds
        // from each send until its answer is saved: the destroy below then
        // never ends an exchange whose request the server already has.
        (void)exports.event(1, 0, qor::test::Wide(u"done"));
    }
    exports.destroy();
    return status;
}

int RecordWithoutEnd(const HostExports& exports) {
    for (std::int32_t i = 0;; ++i) {
        if (exports.regular(i % 2, qor::test::Wide(u"killed")) == 0) Put("r", 1);
        if (exports.uiAction(i & 0x7FFF) == 0) Put("u", 1);
    }
}

int Commands(const HostExports& exports) {
    for (;;) {
        const int command = std::getchar();
        switch (command) {
            case 'r':
                PutResult(exports.regular(1, qor::test::Wide(u"commanded")));
                break;
            case 'u':
                PutResult(exports.uiAction(7));
                break;
            case 'e':
                PutResult(exports.event(3, 1, qor::test::Wide(u"commanded")));
                break;
            case 'q':
            case EOF:
                PutResult(exports.destroy());
                return 0;
            default:
                break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    const std::map<std::string, std::string> options = Options(argc, argv);
    const auto state = options.find("state");
    if (state == options.end()) return 2;
    const auto user = options.find("user");
    if (user != options.end() && !qor::test::RunAsUser(user->second)) {
        std::fprintf(stderr, "stress_host: cannot run as %s\n", user->second.c_str());
        return 2;
    }
    HostExports exports;
    if (!exports.Load()) {
        std::fprintf(stderr, "stress_host: the library did not load\n");
        return 3;
    }
    const bool worker = mode != "record" && Number(options, "worker", 0) != 0;
    const std::uint16_t port = static_cast<std::uint16_t>(Number(options, "port", 0));
    const QorRLResult r = exports.Initialize(state->second, port, worker);
    if (mode == "commands") PutResult(r);
    if (r != 0) {
        std::fprintf(stderr, "stress_host: initialisation answered %08X\n", static_cast<unsigned>(r));
        return 4;
    }
    if (mode == "load") return Load(exports, options);
    if (mode == "record") return RecordWithoutEnd(exports);
    if (mode == "commands") return Commands(exports);
    return 2;
}
