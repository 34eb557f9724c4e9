/* Public interface of the reporting library: thirteen plain C functions.
 *
 * Windows: the functions use the __stdcall calling convention and are exported
 * with undecorated names; wide texts are wchar_t (UTF-16).
 * Linux: the functions use the platform's C calling convention; wide texts are
 * 16-bit UTF-16 code units, and the narrow texts (the ANSI code page) are UTF-8.
 *
 * Every function returns a result code: 0 or a positive value on success, a
 * negative value on failure. No function throws or ends the process.
 *
 * Any thread may call any function, but one call runs at a time in a
 * process: an event report holds every other call, from every thread, for
 * as long as its exchange with the server takes, so a slow server delays
 * every exported call. The worker thread does not take part in that lock.
 */
#ifndef QOR_REPORT_LIBRARY_H
#define QOR_REPORT_LIBRARY_H

#include <stdint.h>

#ifdef _WIN32
#include <wchar.h>
#define QORRL_CALL __stdcall
typedef wchar_t QorRLChar;
#ifdef QORRL_BUILDING_LIBRARY
#define QORRL_API
#else
#define QORRL_API __declspec(dllimport)
#endif
#else
#define QORRL_CALL
typedef uint16_t QorRLChar;
#define QORRL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t QorRLResult;

/* The result codes a host needs to tell apart. */
#define QORRL_OK ((QorRLResult)0)
#define QORRL_E_NO_ENGINE ((QorRLResult)0xE0010001u)     /* no engine, or out of memory */
#define QORRL_E_ENGINE_EXISTS ((QorRLResult)0xE0010002u) /* initialised already, or bad argument */
#define QORRL_E_ENGINE_NOT_CREATED ((QorRLResult)0xE0010003u)
#define QORRL_E_BUFFER_TOO_SMALL ((QorRLResult)0xE0010008u)
#define QORRL_I_UI_REPORTING_OFF ((QorRLResult)0x60010009) /* success: nothing was recorded */
#define QORRL_E_STATE_NOT_WRITTEN ((QorRLResult)0xE0010058u)
#define QORRL_E_PROXY_REFUSED ((QorRLResult)0xE0010220u) /* the proxy answered 407: server not reached */

/* Initialisation. Wide-text arguments may be null (empty). With useProxy 0
 * the proxy arguments are ignored. Only the low 16 bits of proxyPort and the
 * low 8 bits of startWorker are used.
 *
 * statePath names the state file, which every process of the product that
 * names the same file shares; its directory must exist (it is never
 * created). The cross-process lock is named after the path. appId selects
 * the reporting server; for "10" and "15" exactly, a new state file gets an
 * explicit access list (local system, administrators and users, all
 * rights). With startWorker set, this process runs the worker that sends
 * recorded regular reports and UI actions when they are due; without it,
 * they are only recorded, for a process that runs the worker on the same
 * state file.
 *
 * Each initialisation reads the environment variable QORRL_TRACE: a file
 * name switches on a diagnostic trace appended to that file, one line per
 * event, until QorRLDestroy; on Windows "debug" sends it to the debugger's
 * output instead. Unset, nothing is traced.
 *
 * Results: 0; QORRL_E_ENGINE_EXISTS when an engine exists (it is kept
 * unchanged); QORRL_E_ENGINE_NOT_CREATED; QORRL_E_STATE_NOT_WRITTEN when the
 * state file cannot be written, for whatever reason: no event report about
 * it is sent, since the engine is not ready yet; otherwise the failing
 * step's result. After any failure no engine exists. */
QORRL_API QorRLResult QORRL_CALL QorRLInitialization3(const QorRLChar* statePath, const QorRLChar* appId,
                                                      const QorRLChar* productVersion, const QorRLChar* marketingId,
                                                      int32_t useProxy, const QorRLChar* proxyHost, uint32_t proxyPort,
                                                      const QorRLChar* proxyUser, const QorRLChar* proxyPassword,
                                                      int32_t startWorker);
/* As QorRLInitialization3 with startWorker = 1. */
QORRL_API QorRLResult QORRL_CALL QorRLInitialization2(const QorRLChar* statePath, const QorRLChar* appId,
                                                      const QorRLChar* productVersion, const QorRLChar* marketingId,
                                                      int32_t useProxy, const QorRLChar* proxyHost, uint32_t proxyPort,
                                                      const QorRLChar* proxyUser, const QorRLChar* proxyPassword);
/* As QorRLInitialization3 with no marketing id and startWorker = 1. */
QORRL_API QorRLResult QORRL_CALL QorRLInitialization(const QorRLChar* statePath, const QorRLChar* appId,
                                                     const QorRLChar* productVersion, int32_t useProxy,
                                                     const QorRLChar* proxyHost, uint32_t proxyPort,
                                                     const QorRLChar* proxyUser, const QorRLChar* proxyPassword);

/* Stops the worker (an exchange in flight ends at once; its report stays
 * queued) and destroys the engine; always 0. Call it before unloading the
 * library; initialisation is possible again afterwards. */
QORRL_API QorRLResult QORRL_CALL QorRLDestroy(void);

/* Reports. components and description must not be null. */
QORRL_API QorRLResult QORRL_CALL QorRLRegularReport(int32_t licenseType, const QorRLChar* components);
QORRL_API QorRLResult QORRL_CALL QorRLRegularReport2(int32_t licenseType, const QorRLChar* components,
                                                     int32_t licenseExpired);
QORRL_API QorRLResult QORRL_CALL QorRLEventReport(int32_t action, int32_t licenseType, const QorRLChar* description);
QORRL_API QorRLResult QORRL_CALL QorRLEventReport2(int32_t action, int32_t licenseType, const QorRLChar* description,
                                                   int32_t licenseExpired);
QORRL_API QorRLResult QORRL_CALL QorRLUIActionReport(int32_t actionId);

/* Getters. The returned pointers stay valid until QorRLDestroy. The "2"
 * variants copy the ANSI form; requiredSize (may be null) receives its length
 * plus one whatever the buffer size. */
QORRL_API QorRLResult QORRL_CALL QorRLGetMachineId(const QorRLChar** machineId);
QORRL_API QorRLResult QORRL_CALL QorRLGetMachineId2(char* buffer, uint32_t bufferSize, uint32_t* requiredSize);
QORRL_API QorRLResult QORRL_CALL QorRLGetServerInfo(const QorRLChar** host, uint16_t* port);
QORRL_API QorRLResult QORRL_CALL QorRLGetServerInfo2(char* buffer, uint32_t bufferSize, uint32_t* requiredSize,
                                                     uint16_t* port);

#ifdef __cplusplus
}
#endif

#endif /* QOR_REPORT_LIBRARY_H */
