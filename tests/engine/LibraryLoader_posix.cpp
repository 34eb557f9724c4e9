#include "engine/LibraryLoader.h"

#include <dlfcn.h>

namespace qor::test {

void* OpenReportLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* ReportLibrarySymbol(void* library, const char* name) { return dlsym(library, name); }
void CloseReportLibrary(void* library) { dlclose(library); }

}  // namespace qor::test
