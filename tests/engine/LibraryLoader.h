// Loads the built reporting library at run time, as a host does.
#pragma once

namespace qor::test {

// Null when the library cannot be loaded.
void* OpenReportLibrary(const char* path);
void* ReportLibrarySymbol(void* library, const char* name);
void CloseReportLibrary(void* library);

}  // namespace qor::test
