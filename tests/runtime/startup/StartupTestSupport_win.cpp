#include "runtime/startup/StartupTestSupport.h"

namespace qor::test {

const WideChar kSystemLibrary[] = u"kernel32.dll";
const char kSystemLibraryExport[] = "GetVersionExW";

}  // namespace qor::test
