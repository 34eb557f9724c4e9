/* Times recordings through a ReportLibrary.dll under Wine: initialises on a
 * new state file (no worker, no proxy), records QUEUED distinct regular
 * reports outside the clock, then COUNT recordings of one of them (its count
 * goes up) and COUNT UI actions, and prints the microseconds per call of each.
 *
 *   wine-recording-cost.exe DLL STATE_PATH QUEUED COUNT
 *
 * Built and run by scripts/wine-recording-cost.sh. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

typedef int32_t(__stdcall* Init3Fn)(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, int32_t,
                                    const wchar_t*, uint32_t, const wchar_t*, const wchar_t*, int32_t);
typedef int32_t(__stdcall* DestroyFn)(void);
typedef int32_t(__stdcall* RegularFn)(int32_t, const wchar_t*);
typedef int32_t(__stdcall* UiFn)(int32_t);

static double Now(void) {
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return (double)t.QuadPart * 1e6 / (double)f.QuadPart;
}

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    HMODULE lib = LoadLibraryA(argv[1]);
    if (lib == NULL) return 3;
    Init3Fn init3 = (Init3Fn)GetProcAddress(lib, "QorRLInitialization3");
    DestroyFn destroy = (DestroyFn)GetProcAddress(lib, "QorRLDestroy");
    RegularFn regular = (RegularFn)GetProcAddress(lib, "QorRLRegularReport");
    UiFn ui = (UiFn)GetProcAddress(lib, "QorRLUIActionReport");
    if (!init3 || !destroy || !regular || !ui) return 3;
    wchar_t path[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, argv[2], -1, path, MAX_PATH);
    DeleteFileW(path);
    const int queued = atoi(argv[3]), count = atoi(argv[4]);
    if (init3(path, L"120", L"2013.0.1", L"cost", 0, NULL, 0, NULL, NULL, 0) != 0) return 4;
    wchar_t components[32];
    for (int i = 0; i < queued; ++i) {
        swprintf(components, 32, L"comp%07d", i);
        if (regular(1, components) != 0) return 5;
    }
    swprintf(components, 32, L"comp%07d", queued / 2);
    double start = Now();
    for (int i = 0; i < count; ++i)
        if (regular(1, components) != 0) return 5;
    const double regularUs = (Now() - start) / count;
    start = Now();
    int uiResult = 0;
    for (int i = 0; i < count; ++i) uiResult |= ui(7);
    const double uiUs = (Now() - start) / count;
    printf("QorRLRegularReport %.1f us/call, QorRLUIActionReport %.1f us/call (ui result %d)\n", regularUs, uiUs,
           uiResult);
    destroy();
    return 0;
}
