/* Result codes of the reporting library as names and texts, for a host's
 * logs and messages. Header only; C99 or C++.
 *
 *   QorRLResult r = QorRLRegularReport(1, QORRL_TEXT("core"));
 *   if (QORRL_FAILED(r)) printf("%s: %s\n", QorRLResultName(r), QorRLResultText(r));
 *
 * QorRLResultName gives the name ReportLibrary.h defines for the code
 * ("QORRL_E_SYSTEM" for a 0xC007xxxx system error without a name of its
 * own), or a null pointer for a code it does not know. QorRLResultText always
 * gives a line of text. docs/INTEGRATING.md says for each code what to do. */
#ifndef QOR_REPORT_LIBRARY_RESULTS_H
#define QOR_REPORT_LIBRARY_RESULTS_H

#include "ReportLibrary.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QORRL_RESULT_CASE_(code, text) \
    case code:                         \
        return wantText ? text : #code;

/* The name (wantText 0) or the text (wantText 1) of a known code; null otherwise. */
static inline const char* QorRLResultLookup_(QorRLResult result, int wantText) {
    switch (result) {
        QORRL_RESULT_CASE_(QORRL_OK, "success")
        QORRL_RESULT_CASE_(QORRL_I_UI_REPORTING_OFF, "success: the server has UI-action reporting off, nothing was recorded")
        QORRL_RESULT_CASE_(QORRL_E_NO_ENGINE_OR_NO_MEMORY, "no engine (not initialised, or destroyed), or out of memory")
        QORRL_RESULT_CASE_(QORRL_E_INVALID_CALL, "an engine exists already (initialisation), or an argument is invalid")
        QORRL_RESULT_CASE_(QORRL_E_ENGINE_NOT_CREATED, "the engine object could not be created")
        QORRL_RESULT_CASE_(QORRL_E_INTERNAL_EXCEPTION, "an unexpected exception inside the library")
        QORRL_RESULT_CASE_(QORRL_E_BUFFER_TOO_SMALL, "the buffer is too small; requiredSize says how large it must be")
        QORRL_RESULT_CASE_(QORRL_E_SERVER_STATUS, "the reporting server answered with an HTTP status other than 200 and 204")
        QORRL_RESULT_CASE_(QORRL_E_SERVER_NO_NEXT_CALL, "the reporting server's answer has no NextCall= value")
        QORRL_RESULT_CASE_(QORRL_E_SERVER_ANSWER_UNREADABLE, "the reporting server's answer could not be read")
        QORRL_RESULT_CASE_(QORRL_W_WAIT_TIMEOUT, "a wait for a lock ended by time-out")
        QORRL_RESULT_CASE_(QORRL_E_VALUE_TOO_LARGE, "a stored 64-bit value does not fit in 32 bits")
        QORRL_RESULT_CASE_(QORRL_E_NOT_FOUND, "a registry key or stored value was not found")
        QORRL_RESULT_CASE_(QORRL_E_WRONG_VALUE_TYPE, "a registry value is not text")
        QORRL_RESULT_CASE_(QORRL_E_SYSTEM_VALUE_MISSING, "a value the system should supply is missing or unusable")
        QORRL_RESULT_CASE_(QORRL_E_NOT_AVAILABLE, "a system function the library needs is not available")
        QORRL_RESULT_CASE_(QORRL_E_FILE_NOT_FOUND, "a file was not found")
        QORRL_RESULT_CASE_(QORRL_E_PATH_NOT_FOUND, "a path (or a module) was not found")
        QORRL_RESULT_CASE_(QORRL_E_INVALID_HANDLE, "an invalid handle")
        QORRL_RESULT_CASE_(QORRL_E_EMPTY, "empty")
        QORRL_RESULT_CASE_(QORRL_E_NOT_EMPTY, "not empty")
        QORRL_RESULT_CASE_(QORRL_E_READ_FAULT, "a read failed")
        QORRL_RESULT_CASE_(QORRL_E_WRITE_FAULT, "a file took fewer bytes than it was given (disk full?)")
        QORRL_RESULT_CASE_(QORRL_E_INSUFFICIENT_BUFFER, "an internal buffer is too small")
        QORRL_RESULT_CASE_(QORRL_E_INVALID_DATA, "stored or received data is malformed")
        QORRL_RESULT_CASE_(QORRL_E_NO_MORE_FILES, "no more files")
        QORRL_RESULT_CASE_(QORRL_E_DUPLICATE_NAME, "a duplicate name")
        QORRL_RESULT_CASE_(QORRL_E_UNSUPPORTED_TYPE, "an unsupported type")
        QORRL_RESULT_CASE_(QORRL_E_BAD_LENGTH, "a length or value size is wrong")
        QORRL_RESULT_CASE_(QORRL_E_CRC, "a data check (CRC) failed")
        QORRL_RESULT_CASE_(QORRL_E_INVALID_NAME, "the system rejects a path or name")
        QORRL_RESULT_CASE_(QORRL_E_OBJECT_NOT_FOUND, "an object was not found")
        QORRL_RESULT_CASE_(QORRL_E_INVALID_ADDRESS, "an invalid address")
        QORRL_RESULT_CASE_(QORRL_E_INVALID_ACCESS, "an invalid access mode")
        QORRL_RESULT_CASE_(QORRL_E_ALREADY_EXISTS, "it exists already")
        QORRL_RESULT_CASE_(QORRL_E_NEGATIVE_SEEK, "a seek before the start of a file")
        QORRL_RESULT_CASE_(QORRL_E_BAD_ADDRESS, "the system could not access a memory address")
        QORRL_RESULT_CASE_(QORRL_E_SHARING_VIOLATION, "a file is open elsewhere without sharing")
        QORRL_RESULT_CASE_(QORRL_E_NOT_SUPPORTED, "not supported")
        QORRL_RESULT_CASE_(QORRL_E_INVALID_OPERATION, "an invalid operation")
        QORRL_RESULT_CASE_(QORRL_E_INVALID_FUNCTION, "an invalid function")
        QORRL_RESULT_CASE_(QORRL_E_OPERATION_ABORTED, "the operation was aborted")
        QORRL_RESULT_CASE_(QORRL_E_CANNOT_WRITE, "the state file could not be written, or access was denied")
        QORRL_RESULT_CASE_(QORRL_E_TIME_NOT_CONVERTIBLE, "the system time cannot be converted (before 1970)")
        QORRL_RESULT_CASE_(QORRL_E_NOT_PREPARED, "an object was not prepared for the operation")
        QORRL_RESULT_CASE_(QORRL_E_THREAD_RUNNING, "a thread could not be started: it is still running")
        QORRL_RESULT_CASE_(QORRL_E_NO_TERMINATOR, "a text has no terminating zero")
        QORRL_RESULT_CASE_(QORRL_E_CANNOT_GROW, "a fixed buffer cannot grow")
        QORRL_RESULT_CASE_(QORRL_E_POSITION_TOO_LARGE, "a file position beyond 32 bits")
        QORRL_RESULT_CASE_(QORRL_E_END_OF_DATA, "a file or answer ended before the data asked for")
        QORRL_RESULT_CASE_(QORRL_E_CONNECTION_REFUSED, "the connection was refused")
        QORRL_RESULT_CASE_(QORRL_E_CHECK_TEXT_MISMATCH, "the machine identifier's data file does not match its check text")
        QORRL_RESULT_CASE_(QORRL_E_FILE_IS_LINK, "a file the library opens is a link; nothing was opened or written")
        QORRL_RESULT_CASE_(QORRL_E_FILE_NOT_REGULAR, "a file the library opens is a directory, FIFO, socket or device")
        QORRL_RESULT_CASE_(QORRL_E_MACHINE_ID_UNAVAILABLE, "no machine identifier could be read or stored")
        QORRL_RESULT_CASE_(QORRL_E_ENGINE_LOCK_FAILED, "the state file's cross-process lock could not be made")
        QORRL_RESULT_CASE_(QORRL_E_STATE_FOLDER_MISSING, "the state file's folder does not exist")
        QORRL_RESULT_CASE_(QORRL_E_ROW_QUEUE_FULL, "the queue of distinct regular reports is full")
        QORRL_RESULT_CASE_(QORRL_E_NET_TIMEOUT, "network: the server did not answer in time (WinINet 12002)")
        QORRL_RESULT_CASE_(QORRL_E_NET_INTERNAL_ERROR, "network: internal error (WinINet 12004)")
        QORRL_RESULT_CASE_(QORRL_E_NET_INVALID_URL, "network: invalid URL (WinINet 12005)")
        QORRL_RESULT_CASE_(QORRL_E_NET_NAME_NOT_RESOLVED, "network: the server or proxy name is unknown (WinINet 12007)")
        QORRL_RESULT_CASE_(QORRL_E_NET_CANCELLED, "network: the exchange was cancelled by QorRLDestroy (WinINet 12017)")
        QORRL_RESULT_CASE_(QORRL_E_NET_CANNOT_CONNECT, "network: cannot connect to the server or proxy (WinINet 12029)")
        QORRL_RESULT_CASE_(QORRL_E_NET_CONNECTION_ABORTED, "network: the connection was aborted (WinINet 12030)")
        QORRL_RESULT_CASE_(QORRL_E_NET_CONNECTION_RESET, "network: the connection was reset (WinINet 12031)")
        QORRL_RESULT_CASE_(QORRL_E_NET_INVALID_SERVER_RESPONSE, "network: the answer is not HTTP (WinINet 12152)")
        QORRL_RESULT_CASE_(QORRL_E_NET_REDIRECT_FAILED, "network: more than five redirects, or one to another scheme (WinINet 12156)")
        QORRL_RESULT_CASE_(QORRL_E_PROXY_REFUSED, "the proxy refused the request (407): the reporting server was not reached")
        default:
            break;
    }
    if (QORRL_IS_SYSTEM_ERROR(result))
        return wantText ? "a system error; its number (for a network failure, the WinINet error) is the low 16 bits"
                        : "QORRL_E_SYSTEM";
    return 0;
}

#undef QORRL_RESULT_CASE_

/* The code's name in ReportLibrary.h, or a null pointer for an unknown code. */
static inline const char* QorRLResultName(QorRLResult result) { return QorRLResultLookup_(result, 0); }

/* One line saying what the code means; never null. */
static inline const char* QorRLResultText(QorRLResult result) {
    const char* text = QorRLResultLookup_(result, 1);
    if (text != 0) return text;
    return QORRL_FAILED(result) ? "an unknown failure" : "an unknown success";
}

#ifdef __cplusplus
}
#endif

#endif /* QOR_REPORT_LIBRARY_RESULTS_H */
