/* The guide's first-run recipe (FirstRunRecipe.c) with the test's values: app
 * id 120, licence type 1, components "core,viewer", every request through the
 * proxy proxyHost:proxyPort. */
#pragma once

#include "api/ReportLibrary.h"

#ifdef __cplusplus
extern "C" {
#endif
QorRLResult RunFirstRunRecipe(const QorRLChar* statePath, const QorRLChar* proxyHost, uint32_t proxyPort);
#ifdef __cplusplus
}
#endif
