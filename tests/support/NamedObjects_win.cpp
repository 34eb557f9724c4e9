#include "support/NamedObjects.h"

namespace qor::test {

void ForgetNamedMutex(const std::string&) {}

}  // namespace qor::test
