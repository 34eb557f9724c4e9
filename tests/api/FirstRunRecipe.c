/* The first-run recipe of docs/INTEGRATING.md, compiled as a C host compiles
 * it: the block is copied from the guide at configure time unchanged. */
#include <stddef.h>

#include "api/ReportLibrary.h"
#include "tests/api/FirstRunRecipe.h"

#include "FirstRunRecipe.inc"

QorRLResult RunFirstRunRecipe(const QorRLChar* statePath, const QorRLChar* proxyHost, uint32_t proxyPort) {
    return StartReporting(statePath, QORRL_TEXT("120"), QORRL_TEXT("2.0.1"), 1, proxyHost, proxyPort, 1,
                          QORRL_TEXT("core,viewer"));
}
