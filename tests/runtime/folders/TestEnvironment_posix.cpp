#include <stdlib.h>

#include "runtime/folders/TestEnvironment.h"

namespace qor::test {

void SetVariable(const char* name, const char* value) { setenv(name, value, 1); }
void RemoveVariable(const char* name) { unsetenv(name); }

}  // namespace qor::test
