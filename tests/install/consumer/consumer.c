/* Links the installed library through its import library or SONAME.
 *   consumer                      answers that hold whatever the engine can do:
 *                                 a report before initialisation finds no engine,
 *                                 destroying always succeeds.
 *   consumer STATE_PATH PORT      also a host's life against the reporting
 *                                 endpoint as proxy: initialise without a worker,
 *                                 send an event (at once), record a report, destroy. */
#include <stdio.h>
#include <stdlib.h>

#include <ReportLibrary.h>
#include <ReportLibraryResults.h>

static int Check(const char* what, QorRLResult got, QorRLResult expected) {
    printf("%-22s 0x%08X %s\n", what, (unsigned)got, QorRLResultName(got) ? QorRLResultName(got) : "?");
    if (got == expected) return 0;
    printf("  expected 0x%08X: %s\n", (unsigned)expected, QorRLResultText(expected));
    return 1;
}

/* The ASCII text as a wide text in `out` (at most 511 characters). */
static const QorRLChar* Wide(const char* text, QorRLChar* out) {
    size_t i = 0;
    for (; text[i] != 0 && i < 511; ++i) out[i] = (QorRLChar)(unsigned char)text[i];
    out[i] = 0;
    return out;
}

int main(int argc, char** argv) {
    static const QorRLChar components[] = {'c', 'o', 'r', 'e', 0};
    int failures = 0;
    failures += Check("QorRLDestroy", QorRLDestroy(), QORRL_OK);
    failures += Check("QorRLRegularReport", QorRLRegularReport(1, components), QORRL_E_NO_ENGINE_OR_NO_MEMORY);
    failures += Check("QorRLUIActionReport", QorRLUIActionReport(7), QORRL_E_NO_ENGINE_OR_NO_MEMORY);
    failures += Check("QorRLDestroy again", QorRLDestroy(), QORRL_OK);
    if (argc == 3) {
        QorRLChar statePath[512];
        const uint32_t port = (uint32_t)strtoul(argv[2], NULL, 10);
        failures += Check("QorRLInitialization3",
                          QorRLInitialization3(Wide(argv[1], statePath), QORRL_TEXT("120"), QORRL_TEXT("2.0.1"),
                                               QORRL_TEXT("c-host"), 1, QORRL_TEXT("127.0.0.1"), port, NULL, NULL, 0),
                          QORRL_OK);
        failures += Check("QorRLEventReport",
                          QorRLEventReport(3, 1, QORRL_TEXT("C host through the installed package")), QORRL_OK);
        failures += Check("QorRLRegularReport", QorRLRegularReport(1, components), QORRL_OK);
        failures += Check("QorRLDestroy", QorRLDestroy(), QORRL_OK);
    }
    printf(failures == 0 ? "consumer: all answers as expected\n" : "consumer: %d wrong answers\n", failures);
    return failures == 0 ? 0 : 1;
}
