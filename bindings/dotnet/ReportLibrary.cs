// P/Invoke declarations of the Qor reporting library for .NET hosts (Mono and
// .NET on Windows and Linux). The thirteen functions of ReportLibrary.h with
// their arguments in the same order; texts are UTF-16 on both targets.
//
// The library is "ReportLibrary": ReportLibrary.dll beside the program on
// Windows, libReportLibrary.so on the loader's path on Linux (the Debian
// package installs it; or set LD_LIBRARY_PATH). CallingConvention.Winapi is
// __stdcall on Windows and the platform's C convention elsewhere, as the
// header declares them.
//
// Results are the header's codes (ReportLibrary.Result); negative is failure.
// The getters' texts belong to the library and stay valid until QorRLDestroy:
// MachineId() and ServerHost() copy them into managed strings.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Qor.Reporting
{
    public static class ReportLibrary
    {
        public const string LibraryName = "ReportLibrary";

        // The header's version this file declares.
        public const int VersionMajor = 1;
        public const int VersionMinor = 1;

        // Result codes, named as in ReportLibrary.h without the QORRL_ prefix.
        public static class Result
        {
        public const int Ok = unchecked((int)0x00000000u); // QORRL_OK
        public const int IUiReportingOff = unchecked((int)0x60010009u); // QORRL_I_UI_REPORTING_OFF
        public const int ENoEngineOrNoMemory = unchecked((int)0xE0010001u); // QORRL_E_NO_ENGINE_OR_NO_MEMORY
        public const int EInvalidCall = unchecked((int)0xE0010002u); // QORRL_E_INVALID_CALL
        public const int EEngineNotCreated = unchecked((int)0xE0010003u); // QORRL_E_ENGINE_NOT_CREATED
        public const int EInternalException = unchecked((int)0xE0010004u); // QORRL_E_INTERNAL_EXCEPTION
        public const int EBufferTooSmall = unchecked((int)0xE0010008u); // QORRL_E_BUFFER_TOO_SMALL
        public const int EServerStatus = unchecked((int)0xE0010005u); // QORRL_E_SERVER_STATUS
        public const int EServerNoNextCall = unchecked((int)0xE0010006u); // QORRL_E_SERVER_NO_NEXT_CALL
        public const int EServerAnswerUnreadable = unchecked((int)0xE0010007u); // QORRL_E_SERVER_ANSWER_UNREADABLE
        public const int WWaitTimeout = unchecked((int)0xA0010004u); // QORRL_W_WAIT_TIMEOUT
        public const int EValueTooLarge = unchecked((int)0xE001000Bu); // QORRL_E_VALUE_TOO_LARGE
        public const int ENotFound = unchecked((int)0xE0010013u); // QORRL_E_NOT_FOUND
        public const int EWrongValueType = unchecked((int)0xE0010014u); // QORRL_E_WRONG_VALUE_TYPE
        public const int ESystemValueMissing = unchecked((int)0xE0010020u); // QORRL_E_SYSTEM_VALUE_MISSING
        public const int ENotAvailable = unchecked((int)0xE001003Cu); // QORRL_E_NOT_AVAILABLE
        public const int EFileNotFound = unchecked((int)0xE001003Du); // QORRL_E_FILE_NOT_FOUND
        public const int EPathNotFound = unchecked((int)0xE001003Eu); // QORRL_E_PATH_NOT_FOUND
        public const int EInvalidHandle = unchecked((int)0xE001003Fu); // QORRL_E_INVALID_HANDLE
        public const int EEmpty = unchecked((int)0xE0010040u); // QORRL_E_EMPTY
        public const int ENotEmpty = unchecked((int)0xE0010041u); // QORRL_E_NOT_EMPTY
        public const int EReadFault = unchecked((int)0xE0010042u); // QORRL_E_READ_FAULT
        public const int EWriteFault = unchecked((int)0xE0010043u); // QORRL_E_WRITE_FAULT
        public const int EInsufficientBuffer = unchecked((int)0xE0010044u); // QORRL_E_INSUFFICIENT_BUFFER
        public const int EInvalidData = unchecked((int)0xE0010045u); // QORRL_E_INVALID_DATA
        public const int ENoMoreFiles = unchecked((int)0xE0010046u); // QORRL_E_NO_MORE_FILES
        public const int EDuplicateName = unchecked((int)0xE0010047u); // QORRL_E_DUPLICATE_NAME
        public const int EUnsupportedType = unchecked((int)0xE0010048u); // QORRL_E_UNSUPPORTED_TYPE
        public const int EBadLength = unchecked((int)0xE0010049u); // QORRL_E_BAD_LENGTH
        public const int ECrc = unchecked((int)0xE001004Au); // QORRL_E_CRC
        public const int EInvalidName = unchecked((int)0xE001004Bu); // QORRL_E_INVALID_NAME
        public const int EObjectNotFound = unchecked((int)0xE001004Cu); // QORRL_E_OBJECT_NOT_FOUND
        public const int EInvalidAddress = unchecked((int)0xE001004Du); // QORRL_E_INVALID_ADDRESS
        public const int EInvalidAccess = unchecked((int)0xE001004Eu); // QORRL_E_INVALID_ACCESS
        public const int EAlreadyExists = unchecked((int)0xE001004Fu); // QORRL_E_ALREADY_EXISTS
        public const int ENegativeSeek = unchecked((int)0xE0010051u); // QORRL_E_NEGATIVE_SEEK
        public const int EBadAddress = unchecked((int)0xE0010052u); // QORRL_E_BAD_ADDRESS
        public const int ESharingViolation = unchecked((int)0xE0010053u); // QORRL_E_SHARING_VIOLATION
        public const int ENotSupported = unchecked((int)0xE0010054u); // QORRL_E_NOT_SUPPORTED
        public const int EInvalidOperation = unchecked((int)0xE0010055u); // QORRL_E_INVALID_OPERATION
        public const int EInvalidFunction = unchecked((int)0xE0010056u); // QORRL_E_INVALID_FUNCTION
        public const int EOperationAborted = unchecked((int)0xE0010057u); // QORRL_E_OPERATION_ABORTED
        public const int ECannotWrite = unchecked((int)0xE0010058u); // QORRL_E_CANNOT_WRITE
        public const int ETimeNotConvertible = unchecked((int)0xE0010064u); // QORRL_E_TIME_NOT_CONVERTIBLE
        public const int ENotPrepared = unchecked((int)0xE0010078u); // QORRL_E_NOT_PREPARED
        public const int EThreadRunning = unchecked((int)0xE001008Cu); // QORRL_E_THREAD_RUNNING
        public const int ENoTerminator = unchecked((int)0xE0010101u); // QORRL_E_NO_TERMINATOR
        public const int ECannotGrow = unchecked((int)0xE0010181u); // QORRL_E_CANNOT_GROW
        public const int EPositionTooLarge = unchecked((int)0xE0010186u); // QORRL_E_POSITION_TOO_LARGE
        public const int EEndOfData = unchecked((int)0xE001018Bu); // QORRL_E_END_OF_DATA
        public const int EConnectionRefused = unchecked((int)0xE0010190u); // QORRL_E_CONNECTION_REFUSED
        public const int EFileIsLink = unchecked((int)0xE0010200u); // QORRL_E_FILE_IS_LINK
        public const int EFileNotRegular = unchecked((int)0xE0010201u); // QORRL_E_FILE_NOT_REGULAR
        public const int ECheckTextMismatch = unchecked((int)0xE0019408u); // QORRL_E_CHECK_TEXT_MISMATCH
        public const int EMachineIdUnavailable = unchecked((int)0xE0010210u); // QORRL_E_MACHINE_ID_UNAVAILABLE
        public const int EEngineLockFailed = unchecked((int)0xE0010211u); // QORRL_E_ENGINE_LOCK_FAILED
        public const int EStateFolderMissing = unchecked((int)0xE0010212u); // QORRL_E_STATE_FOLDER_MISSING
        public const int ERowQueueFull = unchecked((int)0xE0010213u); // QORRL_E_ROW_QUEUE_FULL
        public const int EProxyRefused = unchecked((int)0xE0010220u); // QORRL_E_PROXY_REFUSED
        public const int ENetTimeout = unchecked((int)0xC0072EE2u); // QORRL_E_NET_TIMEOUT
        public const int ENetInternalError = unchecked((int)0xC0072EE4u); // QORRL_E_NET_INTERNAL_ERROR
        public const int ENetInvalidUrl = unchecked((int)0xC0072EE5u); // QORRL_E_NET_INVALID_URL
        public const int ENetNameNotResolved = unchecked((int)0xC0072EE7u); // QORRL_E_NET_NAME_NOT_RESOLVED
        public const int ENetCancelled = unchecked((int)0xC0072EF1u); // QORRL_E_NET_CANCELLED
        public const int ENetCannotConnect = unchecked((int)0xC0072EFDu); // QORRL_E_NET_CANNOT_CONNECT
        public const int ENetConnectionAborted = unchecked((int)0xC0072EFEu); // QORRL_E_NET_CONNECTION_ABORTED
        public const int ENetConnectionReset = unchecked((int)0xC0072EFFu); // QORRL_E_NET_CONNECTION_RESET
        public const int ENetInvalidServerResponse = unchecked((int)0xC0072F78u); // QORRL_E_NET_INVALID_SERVER_RESPONSE
        public const int ENetRedirectFailed = unchecked((int)0xC0072F7Cu); // QORRL_E_NET_REDIRECT_FAILED

            public static bool Failed(int result) { return result < 0; }
            public static bool IsSystemError(int result) { return (result & unchecked((int)0xFFFF0000u)) == unchecked((int)0xC0070000u); }
            public static int SystemErrorNumber(int result) { return result & 0xFFFF; }
        }

        [DllImport(LibraryName, CallingConvention = CallingConvention.Winapi, CharSet = CharSet.Unicode, ExactSpelling = true)]
        public static extern int QorRLInitialization3(string statePath, string appId, string productVersion,
                                                      string marketingId, int useProxy, string proxyHost, uint proxyPort,
                                                      string proxyUser, string proxyPassword, int startWorker);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Winapi, CharSet = CharSet.Unicode, ExactSpelling = true)]
        public static extern int QorRLInitialization2(string statePath, string appId, string productVersion,
                                                      string marketingId, int useProxy, string proxyHost, uint proxyPort,
                                                      string proxyUser, string proxyPassword);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Winapi, CharSet = CharSet.Unicode, ExactSpelling = true)]
        public static extern int QorRLInitialization(string statePath, string appId, string productVersion, int useProxy,
                                                     string proxyHost, uint proxyPort, string proxyUser,
                                                     string proxyPassword);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int QorRLDestroy();

        [DllImport(LibraryName, CallingConvention = CallingConvention.Winapi, CharSet = CharSet.Unicode, ExactSpelling = true)]
        public static extern int QorRLRegularReport(int licenseType, string components);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Winapi, CharSet = CharSet.Unicode, ExactSpelling = true)]
        public static extern int QorRLRegularReport2(int licenseType, string components, int licenseExpired);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Winapi, CharSet = CharSet.Unicode, ExactSpelling = true)]
        public static extern int QorRLEventReport(int action, int licenseType, string description);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Winapi, CharSet = CharSet.Unicode, ExactSpelling = true)]
        public static extern int QorRLEventReport2(int action, int licenseType, string description, int licenseExpired);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int QorRLUIActionReport(int actionId);

        // machineId receives a pointer to the library's UTF-16 text.
        [DllImport(LibraryName, CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int QorRLGetMachineId(out IntPtr machineId);

        // The ANSI (Linux: UTF-8) form into buffer; requiredSize receives its length plus one.
        [DllImport(LibraryName, CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int QorRLGetMachineId2(byte[] buffer, uint bufferSize, out uint requiredSize);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int QorRLGetServerInfo(out IntPtr host, out ushort port);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int QorRLGetServerInfo2(byte[] buffer, uint bufferSize, out uint requiredSize,
                                                     out ushort port);

        // The machine identifier as a managed string; null when the call fails.
        public static string MachineId()
        {
            IntPtr text;
            return QorRLGetMachineId(out text) < 0 ? null : Marshal.PtrToStringUni(text);
        }

        // The reporting server's host and port; null when the call fails.
        public static string ServerHost(out ushort port)
        {
            IntPtr text;
            return QorRLGetServerInfo(out text, out port) < 0 ? null : Marshal.PtrToStringUni(text);
        }

        // The narrow machine identifier through the size rule of the "2" getters.
        public static int MachineIdNarrow(out string machineId)
        {
            machineId = null;
            uint required;
            int r = QorRLGetMachineId2(new byte[1], 1, out required);
            if (r != Result.EBufferTooSmall && r < 0) return r;
            byte[] buffer = new byte[required];
            r = QorRLGetMachineId2(buffer, required, out required);
            if (r >= 0) machineId = Encoding.UTF8.GetString(buffer, 0, (int)required - 1);
            return r;
        }
    }
}
