/* The public headers as a C host compiles them (with -Wall -Wextra -Werror in
 * the test presets): the helper's functions, QORRL_TEXT and the text type. */
#include "api/ReportLibraryResults.h"

#include "tests/api/ResultNamesC.h"

const char* ResultNameFromC(QorRLResult result) { return QorRLResultName(result); }
const char* ResultTextFromC(QorRLResult result) { return QorRLResultText(result); }

const QorRLChar* WideLiteralFromC(void) {
    static const QorRLChar text[] = QORRL_TEXT("core,viewer");
    return text;
}
