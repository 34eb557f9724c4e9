// A host process for the server's end-to-end tests: it loads the built
// library (the DLL under Wine, or the shared library) as a product does,
// and sends through the proxy setting to the server under test.
//
//   server_host STATE PORT WORKER [prepare] [due] COMMAND...
//
//   prepare    before initialising, switch the state file's UI actions on
//   due        before initialising, make both due times lie in the past, so
//              that the worker sends every queued row and UI action at once
//   r:LIC:TEXT            QorRLRegularReport
//   r2:LIC:EXP:TEXT       QorRLRegularReport2
//   e:ACTION:LIC:TEXT     QorRLEventReport
//   e2:ACTION:LIC:EXP:TEXT QorRLEventReport2
//   rn:COUNT:PREFIX       COUNT regular reports (licence 1), each its own row
//                         with the components PREFIX0, PREFIX1...
//   u:ID                  QorRLUIActionReport, printed with the UTC
//                         milliseconds just before and after the call
//   hold                  prints "hold", waits for one byte on its input,
//                         then sends the event (1, 0, "flush"): it waits
//                         for the engine lock, which the worker holds from
//                         each send until its answer is saved
//
// TEXT is ASCII with \uXXXX for any other UTF-16 unit. Prints "mid ID"
// after initialising and one line per command with its result. Exit status:
// 0 all calls succeeded, 1 a call failed, 2 bad arguments, 3 the library
// did not load, 4 the initialisation failed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/LibraryLoader.h"
#include "stress/HostExports.h"
#include "stress/StateFileProbe.h"

namespace {

using qor::test::HostExports;
using Regular2 = QorRLResult(QORRL_CALL*)(int32_t, const QorRLChar*, int32_t);
using Event2 = QorRLResult(QORRL_CALL*)(int32_t, int32_t, const QorRLChar*, int32_t);

std::vector<std::string> Fields(const std::string& command, std::size_t count) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (fields.size() + 1 < count) {
        const std::size_t colon = command.find(':', start);
        if (colon == std::string::npos) break;
        fields.push_back(command.substr(start, colon - start));
        start = colon + 1;
    }
    fields.push_back(command.substr(start));
    return fields;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::u16string Unescaped(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 5 < text.size() && text[i + 1] == 'u') {
            int value = 0;
            bool hex = true;
            for (std::size_t j = i + 2; j < i + 6; ++j) {
                const int digit = HexValue(text[j]);
                if (digit < 0) hex = false;
                value = value * 16 + (digit < 0 ? 0 : digit);
            }
            if (hex) {
                out.push_back(static_cast<char16_t>(value));
                i += 5;
                continue;
            }
        }
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
    }
    return out;
}

int Number(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 0)); }

void PrintResult(const std::string& command, QorRLResult r) {
    std::printf("%s %08X\n", command.c_str(), static_cast<unsigned>(r));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string state = argv[1];
    const std::uint16_t port = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10));
    const bool worker = std::string(argv[3]) == "1";
    int first = 4;
    for (; first < argc; ++first) {
        const std::string option = argv[first];
        if (option == "prepare") {
            if (qor::test::PrepareStateFile(state) < 0) return 2;
        } else if (option == "due") {
            if (qor::test::MakeScheduleDue(state) < 0) return 2;
        } else {
            break;
        }
    }
    HostExports exports;
    if (!exports.Load()) return 3;
    const auto regular2 = reinterpret_cast<Regular2>(qor::test::ReportLibrarySymbol(exports.library, "QorRLRegularReport2"));
    const auto event2 = reinterpret_cast<Event2>(qor::test::ReportLibrarySymbol(exports.library, "QorRLEventReport2"));
    if (regular2 == nullptr || event2 == nullptr) return 3;
    // The reporting server of these tests listens on 127.0.0.1.
    const QorRLResult init = exports.Initialize(state, "127.0.0.1", port, worker);
    if (init != 0) {
        PrintResult("init", init);
        return 4;
    }
    char mid[128];
    std::uint32_t required = 0;
    if (exports.machineId2(mid, sizeof mid, &required) == 0) std::printf("mid %s\n", mid);
    std::fflush(stdout);

    int status = 0;
    for (int i = first; i < argc; ++i) {
        const std::string command = argv[i];
        const std::string kind = command.substr(0, command.find(':'));
        QorRLResult r = 0;
        if (kind == "r") {
            const auto f = Fields(command, 3);
            if (f.size() != 3) return 2;
            r = exports.regular(Number(f[1]), qor::test::Wide(Unescaped(f[2])));
        } else if (kind == "rn") {
            const auto f = Fields(command, 3);
            if (f.size() != 3) return 2;
            for (int n = 0; n < Number(f[1]) && r >= 0; ++n) {
                r = exports.regular(1, qor::test::Wide(Unescaped(f[2] + std::to_string(n))));
            }
        } else if (kind == "r2") {
            const auto f = Fields(command, 4);
            if (f.size() != 4) return 2;
            r = regular2(Number(f[1]), qor::test::Wide(Unescaped(f[3])), Number(f[2]));
        } else if (kind == "e") {
            const auto f = Fields(command, 4);
            if (f.size() != 4) return 2;
            r = exports.event(Number(f[1]), Number(f[2]), qor::test::Wide(Unescaped(f[3])));
        } else if (kind == "e2") {
            const auto f = Fields(command, 5);
            if (f.size() != 5) return 2;
            r = event2(Number(f[1]), Number(f[2]), qor::test::Wide(Unescaped(f[4])), Number(f[3]));
        } else if (kind == "u") {
            const auto f = Fields(command, 2);
            if (f.size() != 2) return 2;
            const std::int64_t before = qor::test::UtcMillisecondsNow();
            r = exports.uiAction(Number(f[1]));
            const std::int64_t after = qor::test::UtcMillisecondsNow();
            std::printf("time %lld %lld\n", static_cast<long long>(before), static_cast<long long>(after));
        } else if (kind == "hold") {
            std::printf("hold\n");
            std::fflush(stdout);
            (void)std::getchar();
            r = exports.event(1, 0, qor::test::Wide(u"flush"));
        } else {
            return 2;
        }
        PrintResult(command, r);
        if (r < 0) status = 1;
    }
    PrintResult("destroy", exports.destroy());
    return status;
}
