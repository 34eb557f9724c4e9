// The DLL's entry point: load and unload of the library.
#include <windows.h>

#include "api/LibraryState.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return qor::OnLibraryLoad(instance) >= 0 ? TRUE : FALSE;
        case DLL_PROCESS_DETACH:
            qor::OnLibraryUnload();
            return TRUE;
        case DLL_THREAD_DETACH:
            qor::OnThreadEnd();
            return TRUE;
        default:  // thread attach does nothing
            return TRUE;
    }
}
