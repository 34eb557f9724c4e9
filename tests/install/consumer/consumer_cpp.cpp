// A C++ host of the installed package: texts are char16_t on Linux, so u"..."
// literals and std::u16string pass straight to the exports; QORRL_TEXT gives
// the same on Windows (L"...").
//   consumer_cpp STATE_PATH PORT
// initialises without a worker with the reporting endpoint as proxy, sends an
// event (at once), records a report and destroys the engine.
#include <ReportLibrary.h>
#include <ReportLibraryResults.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int failures = 0;

void Check(const char* what, QorRLResult got, QorRLResult expected) {
    const char* name = QorRLResultName(got);
    std::printf("%-22s 0x%08X %s\n", what, static_cast<unsigned>(got), name != nullptr ? name : "?");
    if (got != expected) {
        std::printf("  expected 0x%08X: %s\n", static_cast<unsigned>(expected), QorRLResultText(expected));
        ++failures;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: consumer_cpp STATE_PATH PORT\n");
        return 2;
    }
    const std::string narrowPath = argv[1];
    const std::basic_string<QorRLChar> statePath(narrowPath.begin(), narrowPath.end());
    const auto port = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
#ifndef _WIN32
    // The literal type of C++ itself, no cast.
    const char16_t* components = u"core,viewer";
#else
    const QorRLChar* components = QORRL_TEXT("core,viewer");
#endif
    Check("QorRLInitialization3",
          QorRLInitialization3(statePath.c_str(), QORRL_TEXT("120"), QORRL_TEXT("2.0.1"), QORRL_TEXT("cpp-host"), 1,
                               QORRL_TEXT("127.0.0.1"), port, nullptr, nullptr, 0),
          QORRL_OK);
    Check("QorRLEventReport", QorRLEventReport(3, 1, QORRL_TEXT("C++ host through the installed package")), QORRL_OK);
    Check("QorRLRegularReport2", QorRLRegularReport2(1, components, 0), QORRL_OK);
    const QorRLChar* machineId = nullptr;
    Check("QorRLGetMachineId", QorRLGetMachineId(&machineId), QORRL_OK);
    Check("QorRLDestroy", QorRLDestroy(), QORRL_OK);
    std::printf(failures == 0 ? "consumer_cpp: all answers as expected\n" : "consumer_cpp: %d wrong answers\n",
                failures);
    return failures == 0 ? 0 : 1;
}
