#include "support/NamedObjects.h"

#include <sys/mman.h>

#include "runtime/strings/WideString.h"
#include "runtime/sync/NamedMutex_posix.h"

namespace qor::test {

void ForgetNamedMutex(const std::string& name) {
    WideString wide;
    for (char c : name) wide.AppendUnit(static_cast<WideChar>(static_cast<unsigned char>(c)));
    shm_unlink(SharedObjectNameForMutex(wide.Text(), wide.Length()).c_str());
}

}  // namespace qor::test
