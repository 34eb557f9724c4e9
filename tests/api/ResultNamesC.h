/* Functions of ResultNamesC.c, compiled as C. */
#pragma once

#include "api/ReportLibrary.h"

#ifdef __cplusplus
extern "C" {
#endif
const char* ResultNameFromC(QorRLResult result);
const char* ResultTextFromC(QorRLResult result);
const QorRLChar* WideLiteralFromC(void);
#ifdef __cplusplus
}
#endif
