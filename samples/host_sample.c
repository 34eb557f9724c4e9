/* A sample host: loads the reporting library by path, as a product does, and
 * drives it through its exports, printing each result code by name.
 *
 *   host_sample LIBRARY --expect-no-engine
 *       checks that, without an engine, every report and getter answers "no
 *       engine" and QorRLDestroy answers 0; exits with 1 when any differs.
 *   host_sample LIBRARY STATE_DIR PROXY_PORT
 *       a host's life: initialises with the state file STATE_DIR/sample-state.xml
 *       and all requests through the proxy 127.0.0.1:PROXY_PORT (the reporting
 *       endpoint of tools/ serves as one), records regular reports without a
 *       worker, initialises again with the worker and lets it send what is due,
 *       records UI actions, sends an event, prints the machine identifier and
 *       the server, and destroys the engine. Exits with 1 when a call fails. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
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
        case 0x00000000u:
            return "success";
        case 0xE0010001u:
            return "no engine";
        case 0xE0010002u:
            return "engine exists";
        case 0xE0010003u:
            return "engine not created";
        case 0xE0010008u:
            return "buffer too small";
        case 0x60010009u:
            return "UI reporting off";
        case 0xE0010058u:
            return "state file not written";
        default:
            return r < 0 ? "failure" : "success (informational)";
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

#define LOOKUP(type, var, name)                                                                                        \
    type var;                                                                                                          \
    do {                                                                                                               \
        void* p = Symbol(lib, name);                                                                                   \
        if (!p) {                                                                                                      \
            printf("export %s is missing\n", name);                                                                    \
            return 1;                                                                                                  \
        }                                                                                                              \
        memcpy(&var, &p, sizeof var);                                                                                  \
    } while (0)

#ifdef _WIN32
#define PATH_SEPARATOR "\\"
static void PauseBriefly(void) { Sleep(100); }
#else
#include <time.h>
#define PATH_SEPARATOR "/"
static void PauseBriefly(void) {
    struct timespec pause = {0, 100 * 1000 * 1000};
    nanosleep(&pause, NULL);
}
#endif

/* The ASCII text as a wide text; 0 when it holds anything else or is too long. */
static int ToWide(const char* text, HostChar* out, size_t capacity) {
    size_t i = 0;
    for (; text[i] != 0; ++i) {
        if ((unsigned char)text[i] > 0x7F || i + 1 >= capacity) return 0;
        out[i] = (HostChar)text[i];
    }
    out[i] = 0;
    return 1;
}

/* Whether the state file still queues a regular report. The sample watches
 * the file only to know when the worker has sent what was due; a product
 * never needs to. */
static int StateFileQueuesRows(const char* path) {
    char content[16384];
    size_t length;
    FILE* file = fopen(path, "rb");
    if (!file) return 1;
    length = fread(content, 1, sizeof content - 1, file);
    fclose(file);
    content[length] = 0;
    return strstr(content, "<REGULAR_MESSAGE") != NULL;
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s LIBRARY --expect-no-engine | LIBRARY STATE_DIR PROXY_PORT\n", argv[0]);
        return 2;
    }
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
    (void)init1;

    const int32_t kNoEngine = (int32_t)0xE0010001u;
    const HostChar* text = NULL;
    char buffer[128];
    uint32_t required = 0;
    uint16_t port = 0;

    if (argc == 3) {
        if (strcmp(argv[2], "--expect-no-engine") != 0) {
            fprintf(stderr, "unknown option %s\n", argv[2]);
            return 2;
        }
        g_check = 1;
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
        CloseLibrary(lib);
        if (g_failures) printf("%d unexpected results\n", g_failures);
        return g_failures ? 1 : 0;
    }

    char statePath[512];
    HostChar wideStatePath[512];
    HostChar proxyHost[] = HOST_TEXT("127.0.0.1");
    const unsigned long proxyPort = strtoul(argv[3], NULL, 10);
    const int32_t kUiReportingOff = 0x60010009;
    int waited;
    if (snprintf(statePath, sizeof statePath, "%s%ssample-state.xml", argv[2], PATH_SEPARATOR) >=
            (int)sizeof statePath ||
        !ToWide(statePath, wideStatePath, sizeof wideStatePath / sizeof wideStatePath[0])) {
        fprintf(stderr, "the state directory must be an ASCII path of at most 480 characters\n");
        return 2;
    }
    printf("state file %s, proxy 127.0.0.1:%lu\n", statePath, proxyPort);
    g_check = 1;

    /* A process without the worker only records; a process that shares the
     * state file and runs the worker sends what it recorded. */
    printf("-- recording without a worker\n");
    Report("QorRLInitialization3",
           init3(wideStatePath, HOST_TEXT("120"), HOST_TEXT("2.0.1"), HOST_TEXT("demo"), 1, proxyHost,
                 (uint32_t)proxyPort, NULL, NULL, 0),
           0);
    Report("QorRLRegularReport2", regular2(1, HOST_TEXT("core,viewer"), 0), 0);
    Report("QorRLRegularReport", regular(2, HOST_TEXT("core")), 0);
    Report("QorRLRegularReport2", regular2(1, HOST_TEXT("core,viewer"), 0), 0);
    /* UI actions stay switched off until a server answer turns them on. */
    Report("QorRLUIActionReport", ui(17), kUiReportingOff);
    Report("QorRLInitialization2",
           init2(wideStatePath, HOST_TEXT("120"), HOST_TEXT("2.0.1"), NULL, 0, NULL, 0, NULL, NULL),
           (int32_t)0xE0010002u);
    Report("QorRLDestroy", destroy(), 0);

    printf("-- the worker sends what is due\n");
    Report("QorRLInitialization2",
           init2(wideStatePath, HOST_TEXT("120"), HOST_TEXT("2.0.1"), HOST_TEXT("demo"), 1, proxyHost,
                 (uint32_t)proxyPort, NULL, NULL),
           0);
    for (waited = 0; StateFileQueuesRows(statePath) && waited < 150; ++waited) PauseBriefly();
    if (StateFileQueuesRows(statePath)) {
        printf("the worker did not send the queued reports within 15 seconds\n");
        ++g_failures;
    }
    /* The server's answer switched UI actions on; they go out with the next
     * UI batch, one UI delay from now. */
    Report("QorRLUIActionReport", ui(17), 0);
    Report("QorRLUIActionReport", ui(42), 0);
    Report("QorRLEventReport2", event2(3, 1, HOST_TEXT("demo event: settings saved"), 0), 0);

    Report("QorRLGetMachineId", mid(&text), 0);
    Report("QorRLGetMachineId2", mid2(buffer, sizeof buffer, &required), 0);
    if (required <= sizeof buffer) printf("machine identifier %s\n", buffer);
    Report("QorRLGetServerInfo", server(&text, &port), 0);
    Report("QorRLGetServerInfo2", server2(buffer, sizeof buffer, &required, &port), 0);
    /* The host name is one of the build's settings, which this program never
       prints: its length and the port show what the call answered. */
    if (required >= 1 && required <= sizeof buffer)
        printf("reporting server: a host name of %u characters, port %u\n", (unsigned)(required - 1), (unsigned)port);
    Report("QorRLDestroy", destroy(), 0);

    CloseLibrary(lib);
    if (g_failures) printf("%d unexpected results\n", g_failures);
    return g_failures ? 1 : 0;
}
