/* A sample host: loads the reporting library by path, calls every exported
 * function and prints each result code by name.
 *
 *   host_sample LIBRARY [--expect-no-engine]
 *
 * With --expect-no-engine it also checks that, without an engine, every report
 * and getter answers "no engine" and QorRLDestroy answers 0, and exits with 1
 * when any answer differs. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#define HOST_CALL __stdcall
typedef wchar_t HostChar;
#define HOST_TEXT(s) L##s
#else
#include <dlfcn.h>
#define HOST_CALL
typedef uint16_t HostChar;
#define HOST_TEXT(s) u##s
#endif

typedef int32_t(HOST_CALL* Init3Fn)(const HostChar*, const HostChar*, const HostChar*, const HostChar*, int32_t,
                                    const HostChar*, uint32_t, const HostChar*, const HostChar*, int32_t);
typedef int32_t(HOST_CALL* Init2Fn)(const HostChar*, const HostChar*, const HostChar*, const HostChar*, int32_t,
                                    const HostChar*, uint32_t, const HostChar*, const HostChar*);
typedef int32_t(HOST_CALL* InitFn)(const HostChar*, const HostChar*, const HostChar*, int32_t, const HostChar*,
                                   uint32_t, const HostChar*, const HostChar*);
typedef int32_t(HOST_CALL* DestroyFn)(void);
typedef int32_t(HOST_CALL* RegularFn)(int32_t, const HostChar*);
typedef int32_t(HOST_CALL* Regular2Fn)(int32_t, const HostChar*, int32_t);
typedef int32_t(HOST_CALL* EventFn)(int32_t, int32_t, const HostChar*);
typedef int32_t(HOST_CALL* Event2Fn)(int32_t, int32_t, const HostChar*, int32_t);
typedef int32_t(HOST_CALL* UiFn)(int32_t);
typedef int32_t(HOST_CALL* MidFn)(const HostChar**);
typedef int32_t(HOST_CALL* Mid2Fn)(char*, uint32_t, uint32_t*);
typedef int32_t(HOST_CALL* ServerFn)(const HostChar**, uint16_t*);
typedef int32_t(HOST_CALL* Server2Fn)(char*, uint32_t, uint32_t*, uint16_t*);

static const char* ResultName(int32_t r) {
    switch ((uint32_t)r) {
        case 0x00000000u: return "success";
        case 0xE0010001u: return "no engine";
        case 0xE0010002u: return "engine exists";
        case 0xE0010003u: return "engine not created";
        case 0xE0010008u: return "buffer too small";
        case 0xE001003Cu: return "not available";
        case 0x60010009u: return "UI reporting off";
        case 0xE0010058u: return "state file not written";
        default: return r < 0 ? "failure" : "success (informational)";
    }
}

static int g_check = 0;
static int g_failures = 0;

static void Report(const char* call, int32_t result, int32_t expected) {
    printf("%-22s 0x%08X  %s\n", call, (unsigned)result, ResultName(result));
    if (g_check && result != expected) {
        printf("  expected 0x%08X\n", (unsigned)expected);
        ++g_failures;
    }
}

#ifdef _WIN32
typedef HMODULE Library;
static Library OpenLibrary(const char* path) { return LoadLibraryA(path); }
static void* Symbol(Library lib, const char* name) { return (void*)GetProcAddress(lib, name); }
static void CloseLibrary(Library lib) { FreeLibrary(lib); }
#else
typedef void* Library;
static Library OpenLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* Symbol(Library lib, const char* name) { return dlsym(lib, name); }
static void CloseLibrary(Library lib) { dlclose(lib); }
#endif

#define LOOKUP(type, var, name)                                     \
    type var;                                                       \
    do {                                                            \
        void* p = Symbol(lib, name);                                \
        if (!p) {                                                   \
            printf("export %s is missing\n", name);                 \
            return 1;                                               \
        }                                                           \
        memcpy(&var, &p, sizeof var);                               \
    } while (0)

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s LIBRARY [--expect-no-engine]\n", argv[0]);
        return 2;
    }
    g_check = argc > 2 && strcmp(argv[2], "--expect-no-engine") == 0;
    Library lib = OpenLibrary(argv[1]);
    if (!lib) {
        printf("cannot load %s\n", argv[1]);
        return 1;
    }
    LOOKUP(Init3Fn, init3, "QorRLInitialization3");
    LOOKUP(Init2Fn, init2, "QorRLInitialization2");
    LOOKUP(InitFn, init1, "QorRLInitialization");
    LOOKUP(DestroyFn, destroy, "QorRLDestroy");
    LOOKUP(RegularFn, regular, "QorRLRegularReport");
    LOOKUP(Regular2Fn, regular2, "QorRLRegularReport2");
    LOOKUP(EventFn, event, "QorRLEventReport");
    LOOKUP(Event2Fn, event2, "QorRLEventReport2");
    LOOKUP(UiFn, ui, "QorRLUIActionReport");
    LOOKUP(MidFn, mid, "QorRLGetMachineId");
    LOOKUP(Mid2Fn, mid2, "QorRLGetMachineId2");
    LOOKUP(ServerFn, server, "QorRLGetServerInfo");
    LOOKUP(Server2Fn, server2, "QorRLGetServerInfo2");

    const int32_t kNoEngine = (int32_t)0xE0010001u;
    const HostChar* text = NULL;
    char buffer[128];
    uint32_t required = 0;
    uint16_t port = 0;

    /* Before any initialisation. */
    Report("QorRLRegularReport", regular(1, HOST_TEXT("AV")), kNoEngine);
    Report("QorRLRegularReport2", regular2(1, HOST_TEXT("AV"), 0), kNoEngine);
    Report("QorRLEventReport", event(5, 3, HOST_TEXT("disk full")), kNoEngine);
    Report("QorRLEventReport2", event2(5, 3, HOST_TEXT("disk full"), 2), kNoEngine);
    Report("QorRLUIActionReport", ui(0x12345), kNoEngine);
    Report("QorRLGetMachineId", mid(&text), kNoEngine);
    Report("QorRLGetMachineId2", mid2(buffer, sizeof buffer, &required), kNoEngine);
    Report("QorRLGetServerInfo", server(&text, &port), kNoEngine);
    Report("QorRLGetServerInfo2", server2(buffer, sizeof buffer, &required, &port), kNoEngine);
    Report("QorRLDestroy", destroy(), 0);

    /* Initialisation; the results depend on what the library can do. */
    g_check = 0;
    Report("QorRLInitialization3", init3(HOST_TEXT("sample-state.xml"), HOST_TEXT("10"), HOST_TEXT("1.0"),
                                         NULL, 0, NULL, 0, NULL, NULL, 0), 0);
    Report("QorRLDestroy", destroy(), 0);
    Report("QorRLInitialization2", init2(HOST_TEXT("sample-state.xml"), HOST_TEXT("10"), HOST_TEXT("1.0"),
                                         HOST_TEXT("m1"), 0, NULL, 0, NULL, NULL), 0);
    Report("QorRLDestroy", destroy(), 0);
    Report("QorRLInitialization", init1(HOST_TEXT("sample-state.xml"), HOST_TEXT("10"), HOST_TEXT("1.0"),
                                        0, NULL, 0, NULL, NULL), 0);
    Report("QorRLDestroy", destroy(), 0);

    CloseLibrary(lib);
    if (g_failures) printf("%d unexpected results\n", g_failures);
    return g_failures ? 1 : 0;
}
