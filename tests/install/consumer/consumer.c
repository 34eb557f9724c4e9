/* Links the installed library through its import library or SONAME and checks
 * answers that hold whatever the engine can do: a report before initialisation
 * finds no engine, and destroying always succeeds. */
#include <stdio.h>

#include <ReportLibrary.h>

static int Check(const char* what, QorRLResult got, QorRLResult expected) {
    if (got == expected) return 0;
    printf("%s: 0x%08X, expected 0x%08X\n", what, (unsigned)got, (unsigned)expected);
    return 1;
}

int main(void) {
    static const QorRLChar components[] = {'c', 'o', 'r', 'e', 0};
    int failures = 0;
    failures += Check("QorRLDestroy", QorRLDestroy(), QORRL_OK);
    failures += Check("QorRLRegularReport", QorRLRegularReport(1, components), QORRL_E_NO_ENGINE_OR_NO_MEMORY);
    failures += Check("QorRLUIActionReport", QorRLUIActionReport(7), QORRL_E_NO_ENGINE_OR_NO_MEMORY);
    failures += Check("QorRLDestroy again", QorRLDestroy(), QORRL_OK);
    printf(failures == 0 ? "consumer: all answers as expected\n" : "consumer: %d wrong answers\n", failures);
    return failures == 0 ? 0 : 1;
}
