#include "runtime/startup/StartupTestSupport.h"

namespace qor::test {

const WideChar kSystemLibrary[] = u"libc.so.6";
const char kSystemLibraryExport[] = "getpid";

}  // namespace qor::test
