#include "engine/LibraryLoader.h"

#include <windows.h>

namespace qor::test {

void* OpenReportLibrary(const char* path) { return LoadLibraryA(path); }
void* ReportLibrarySymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void CloseReportLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace qor::test
