// The shared object's constructor and destructor: load and unload of the
// library. A constructor cannot refuse the load, so a failed start-up is kept
// in the library state and every export answers it.
#include <dlfcn.h>

#include "api/LibraryState.h"

namespace {

__attribute__((constructor)) void LibraryLoad() {
    Dl_info info{};
    static int anchor;
    dladdr(&anchor, &info);
    qor::OnLibraryLoad(info.dli_fbase);
}

__attribute__((destructor)) void LibraryUnload() { qor::OnLibraryUnload(); }

}  // namespace
