/* Public interface of the reporting library: thirteen plain C functions.
 *
 * Windows: the functions use the __stdcall calling convention and are exported
 * with undecorated names; wide texts are wchar_t (UTF-16).
 * Linux: the functions use the platform's C calling convention; wide texts are
 * 16-bit UTF-16 code units (char16_t in C++, uint16_t in C: the same units, the
 * same ABI), and the narrow texts (the ANSI code page) are UTF-8.
 * QORRL_TEXT("...") gives a wide literal of the right type on each target (in C
 * on Linux it needs C11's u"..." literals).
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

/* The library's version. The major version changes only when a release breaks
 * a host built against an older header (see the ABI policy in the README). */
#define QORRL_VERSION_MAJOR 1
#define QORRL_VERSION_MINOR 1
#define QORRL_VERSION_PATCH 0

#include <stdint.h>

#ifdef _WIN32
#include <wchar.h>
#define QORRL_CALL __stdcall
typedef wchar_t QorRLChar;
#define QORRL_TEXT_(s) L##s
#ifdef QORRL_BUILDING_LIBRARY
#define QORRL_API
#else
#define QORRL_API __declspec(dllimport)
#endif
#else
#define QORRL_CALL
#ifdef __cplusplus
typedef char16_t QorRLChar;
#else
typedef uint16_t QorRLChar;
#endif
#define QORRL_TEXT_(s) u##s
#define QORRL_API __attribute__((visibility("default")))
#endif
/* A wide literal of the interface's text type: QORRL_TEXT("core,viewer"). */
#define QORRL_TEXT(s) QORRL_TEXT_(s)

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t QorRLResult;

/* Result codes. Negative is failure: test the sign (QORRL_FAILED) unless a
 * call's description names a code to compare against. Each name says what the
 * code means wherever it comes from; ReportLibraryResults.h turns a code into
 * its name and a line of text, and docs/INTEGRATING.md says for each what to do.
 * The layout: bits 31-30 severity (0 success, 1 informational, 2 warning,
 * 3 error), bits 27-16 the facility (1: the library's own codes 0x?001xxxx;
 * 7: a system error number in the low 16 bits, 0xC007xxxx). */
#define QORRL_SUCCEEDED(r) ((QorRLResult)(r) >= 0)
#define QORRL_FAILED(r) ((QorRLResult)(r) < 0)

#define QORRL_OK ((QorRLResult)0)
/* Success: the server switched UI-action reporting off; nothing was recorded. */
#define QORRL_I_UI_REPORTING_OFF ((QorRLResult)0x60010009)

/* Calls in the wrong state or with wrong arguments. */
#define QORRL_E_NO_ENGINE_OR_NO_MEMORY ((QorRLResult)0xE0010001u) /* reports, getters: no engine; else out of memory */
#define QORRL_E_INVALID_CALL ((QorRLResult)0xE0010002u) /* initialisation while an engine exists, or a bad argument */
#define QORRL_E_ENGINE_NOT_CREATED ((QorRLResult)0xE0010003u) /* the engine object could not be created */
#define QORRL_E_INTERNAL_EXCEPTION ((QorRLResult)0xE0010004u) /* an unexpected exception inside the library */
#define QORRL_E_BUFFER_TOO_SMALL ((QorRLResult)0xE0010008u) /* a "2" getter's buffer; requiredSize says how large */

/* The reporting server was reached but its answer is not usable. */
#define QORRL_E_SERVER_STATUS ((QorRLResult)0xE0010005u) /* an HTTP status other than 200 and 204 */
#define QORRL_E_SERVER_NO_NEXT_CALL ((QorRLResult)0xE0010006u) /* the answer has no NextCall= value */
#define QORRL_E_SERVER_ANSWER_UNREADABLE ((QorRLResult)0xE0010007u) /* reading the answer failed */

/* Files, the registry (the file store on Linux) and the system. */
#define QORRL_W_WAIT_TIMEOUT ((QorRLResult)0xA0010004u) /* a wait for a lock ended by time-out */
#define QORRL_E_VALUE_TOO_LARGE ((QorRLResult)0xE001000Bu) /* a stored 64-bit value does not fit in 32 bits */
#define QORRL_E_NOT_FOUND ((QorRLResult)0xE0010013u) /* a registry key or a stored value is missing */
#define QORRL_E_WRONG_VALUE_TYPE ((QorRLResult)0xE0010014u) /* a registry value is not text */
#define QORRL_E_SYSTEM_VALUE_MISSING ((QorRLResult)0xE0010020u) /* something the system should supply is missing */
#define QORRL_E_NOT_AVAILABLE ((QorRLResult)0xE001003Cu) /* a system function it needs is missing */
#define QORRL_E_FILE_NOT_FOUND ((QorRLResult)0xE001003Du)
#define QORRL_E_PATH_NOT_FOUND ((QorRLResult)0xE001003Eu) /* also: a module that was not found */
#define QORRL_E_INVALID_HANDLE ((QorRLResult)0xE001003Fu)
#define QORRL_E_EMPTY ((QorRLResult)0xE0010040u)
#define QORRL_E_NOT_EMPTY ((QorRLResult)0xE0010041u)
#define QORRL_E_READ_FAULT ((QorRLResult)0xE0010042u)
#define QORRL_E_WRITE_FAULT ((QorRLResult)0xE0010043u) /* a file took fewer bytes than it was given (disk full) */
#define QORRL_E_INSUFFICIENT_BUFFER ((QorRLResult)0xE0010044u)
#define QORRL_E_INVALID_DATA ((QorRLResult)0xE0010045u) /* stored or received data is malformed */
#define QORRL_E_NO_MORE_FILES ((QorRLResult)0xE0010046u)
#define QORRL_E_DUPLICATE_NAME ((QorRLResult)0xE0010047u)
#define QORRL_E_UNSUPPORTED_TYPE ((QorRLResult)0xE0010048u)
#define QORRL_E_BAD_LENGTH ((QorRLResult)0xE0010049u) /* also: a registry value of the wrong size */
#define QORRL_E_CRC ((QorRLResult)0xE001004Au)
#define QORRL_E_INVALID_NAME ((QorRLResult)0xE001004Bu) /* a path or name the system rejects */
#define QORRL_E_OBJECT_NOT_FOUND ((QorRLResult)0xE001004Cu)
#define QORRL_E_INVALID_ADDRESS ((QorRLResult)0xE001004Du)
#define QORRL_E_INVALID_ACCESS ((QorRLResult)0xE001004Eu)
#define QORRL_E_ALREADY_EXISTS ((QorRLResult)0xE001004Fu)
#define QORRL_E_NEGATIVE_SEEK ((QorRLResult)0xE0010051u)
#define QORRL_E_BAD_ADDRESS ((QorRLResult)0xE0010052u) /* the system could not access a memory address */
#define QORRL_E_SHARING_VIOLATION ((QorRLResult)0xE0010053u) /* a file is open elsewhere without sharing */
#define QORRL_E_NOT_SUPPORTED ((QorRLResult)0xE0010054u)
#define QORRL_E_INVALID_OPERATION ((QorRLResult)0xE0010055u)
#define QORRL_E_INVALID_FUNCTION ((QorRLResult)0xE0010056u)
#define QORRL_E_OPERATION_ABORTED ((QorRLResult)0xE0010057u)
#define QORRL_E_CANNOT_WRITE ((QorRLResult)0xE0010058u) /* the state file not written (any cause), or access denied */
#define QORRL_E_TIME_NOT_CONVERTIBLE ((QorRLResult)0xE0010064u) /* the clock is before 1970 */
#define QORRL_E_NOT_PREPARED ((QorRLResult)0xE0010078u)
#define QORRL_E_THREAD_RUNNING ((QorRLResult)0xE001008Cu) /* the worker thread could not be started again */
#define QORRL_E_NO_TERMINATOR ((QorRLResult)0xE0010101u) /* a text without its terminating zero */
#define QORRL_E_CANNOT_GROW ((QorRLResult)0xE0010181u)
#define QORRL_E_POSITION_TOO_LARGE ((QorRLResult)0xE0010186u)
#define QORRL_E_END_OF_DATA ((QorRLResult)0xE001018Bu) /* a file or answer ended early */
#define QORRL_E_CONNECTION_REFUSED ((QorRLResult)0xE0010190u)
#define QORRL_E_FILE_IS_LINK ((QorRLResult)0xE0010200u) /* a file's name is a link: refused, left as it was */
#define QORRL_E_FILE_NOT_REGULAR ((QorRLResult)0xE0010201u) /* a directory, FIFO, socket or device: refused */
#define QORRL_E_MACHINE_ID_UNAVAILABLE ((QorRLResult)0xE0010210u) /* initialisation: no machine identifier */
#define QORRL_E_ENGINE_LOCK_FAILED ((QorRLResult)0xE0010211u) /* initialisation: the state file's lock */
#define QORRL_E_STATE_FOLDER_MISSING ((QorRLResult)0xE0010212u) /* initialisation: no folder for the state file */
#define QORRL_E_ROW_QUEUE_FULL ((QorRLResult)0xE0010213u) /* a new distinct row beyond the queue's cap */
#define QORRL_E_CHECK_TEXT_MISMATCH ((QorRLResult)0xE0019408u) /* the machine identifier's data file is damaged */

/* A system error that has no library code: 0xC007xxxx carries the system's
 * error number in its low 16 bits. Network failures of an exchange come this
 * way with the WinINet error number, on Linux too (the same numbers); the
 * common ones are named. */
#define QORRL_E_SYSTEM(error) ((QorRLResult)(0xC0070000u | ((uint32_t)(error)&0xFFFFu)))
#define QORRL_IS_SYSTEM_ERROR(r) ((((uint32_t)(r)) & 0xFFFF0000u) == 0xC0070000u)
#define QORRL_SYSTEM_ERROR_NUMBER(r) (((uint32_t)(r)) & 0xFFFFu)
#define QORRL_E_NET_TIMEOUT ((QorRLResult)0xC0072EE2u) /* 12002: the server did not answer in time */
#define QORRL_E_NET_INTERNAL_ERROR ((QorRLResult)0xC0072EE4u) /* 12004 */
#define QORRL_E_NET_INVALID_URL ((QorRLResult)0xC0072EE5u) /* 12005 */
#define QORRL_E_NET_NAME_NOT_RESOLVED ((QorRLResult)0xC0072EE7u) /* 12007: the server or proxy name is unknown */
#define QORRL_E_NET_CANCELLED ((QorRLResult)0xC0072EF1u) /* 12017: QorRLDestroy ended the exchange */
#define QORRL_E_NET_CANNOT_CONNECT ((QorRLResult)0xC0072EFDu) /* 12029: nothing listens, or a firewall */
#define QORRL_E_NET_CONNECTION_ABORTED ((QorRLResult)0xC0072EFEu) /* 12030 */
#define QORRL_E_NET_CONNECTION_RESET ((QorRLResult)0xC0072EFFu) /* 12031 */
#define QORRL_E_NET_INVALID_SERVER_RESPONSE ((QorRLResult)0xC0072F78u) /* 12152: not an HTTP answer */
#define QORRL_E_NET_REDIRECT_FAILED ((QorRLResult)0xC0072F7Cu) /* 12156: a redirect loop, or to another scheme */

/* The proxy answered 407 (credentials missing or refused): the reporting
 * server was not reached, and a queued report stays queued. */
#define QORRL_E_PROXY_REFUSED ((QorRLResult)0xE0010220u)

/* Deprecated names of version 1.0, kept for hosts that use them; they named
 * one meaning of codes that carry several. Define QORRL_NO_DEPRECATED_NAMES
 * to leave them out. */
#ifndef QORRL_NO_DEPRECATED_NAMES
#define QORRL_E_NO_ENGINE QORRL_E_NO_ENGINE_OR_NO_MEMORY
#define QORRL_E_ENGINE_EXISTS QORRL_E_INVALID_CALL
#define QORRL_E_STATE_NOT_WRITTEN QORRL_E_CANNOT_WRITE
#endif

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
 * Results: 0; QORRL_E_INVALID_CALL when an engine exists (it is kept
 * unchanged); QORRL_E_ENGINE_NOT_CREATED; QORRL_E_ENGINE_LOCK_FAILED,
 * QORRL_E_MACHINE_ID_UNAVAILABLE or QORRL_E_STATE_FOLDER_MISSING (also an
 * empty statePath) for those causes; QORRL_E_FILE_IS_LINK or
 * QORRL_E_FILE_NOT_REGULAR for what is at statePath; QORRL_E_CANNOT_WRITE
 * when the state file cannot be written for another reason: no event report
 * about it is sent, since the engine is not ready yet; otherwise the failing
 * step's result (a file, registry or system code). The trace's init line
 * names the failing step, its path and the system's result. After any
 * failure no engine exists. */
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

/* Reports. components and description must not be null (QORRL_E_INVALID_CALL).
 * Every report answers QORRL_E_NO_ENGINE_OR_NO_MEMORY without an engine.
 * The regular reports and QorRLUIActionReport only record (0: it is in the
 * state file) and answer QORRL_E_CANNOT_WRITE when the file was not written;
 * QorRLUIActionReport answers QORRL_I_UI_REPORTING_OFF (a success) while the
 * server has UI actions off. The event reports send at once and answer the
 * exchange's result: 0, a QORRL_E_SERVER_* code or a network error
 * (QORRL_E_NET_*, QORRL_E_SYSTEM). */
QORRL_API QorRLResult QORRL_CALL QorRLRegularReport(int32_t licenseType, const QorRLChar* components);
QORRL_API QorRLResult QORRL_CALL QorRLRegularReport2(int32_t licenseType, const QorRLChar* components,
                                                     int32_t licenseExpired);
QORRL_API QorRLResult QORRL_CALL QorRLEventReport(int32_t action, int32_t licenseType, const QorRLChar* description);
QORRL_API QorRLResult QORRL_CALL QorRLEventReport2(int32_t action, int32_t licenseType, const QorRLChar* description,
                                                   int32_t licenseExpired);
QORRL_API QorRLResult QORRL_CALL QorRLUIActionReport(int32_t actionId);

/* Getters. The returned pointers stay valid until QorRLDestroy. The "2"
 * variants copy the ANSI form; requiredSize (may be null) receives its length
 * plus one whatever the buffer size, and a buffer smaller than that answers
 * QORRL_E_BUFFER_TOO_SMALL without touching it. The other output pointers
 * must not be null (QORRL_E_INVALID_CALL). Without an engine:
 * QORRL_E_NO_ENGINE_OR_NO_MEMORY. */
QORRL_API QorRLResult QORRL_CALL QorRLGetMachineId(const QorRLChar** machineId);
QORRL_API QorRLResult QORRL_CALL QorRLGetMachineId2(char* buffer, uint32_t bufferSize, uint32_t* requiredSize);
QORRL_API QorRLResult QORRL_CALL QorRLGetServerInfo(const QorRLChar** host, uint16_t* port);
QORRL_API QorRLResult QORRL_CALL QorRLGetServerInfo2(char* buffer, uint32_t bufferSize, uint32_t* requiredSize,
                                                     uint16_t* port);

#ifdef __cplusplus
}
#endif

#endif /* QOR_REPORT_LIBRARY_H */
