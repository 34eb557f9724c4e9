// Native system calls used by the path, stream, security and machine-identity
// layers that the mingw headers do not declare. Each declaration follows the
// call's documented signature; the library links ntdll directly.
#pragma once

#include <windows.h>

#include <winternl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/native/NativeHandles_win.h"

extern "C" {

NTSTATUS NTAPI NtReadFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apcContext, PIO_STATUS_BLOCK io,
                          PVOID buffer, ULONG length, PLARGE_INTEGER offset, PULONG key);
NTSTATUS NTAPI NtWriteFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apcContext, PIO_STATUS_BLOCK io,
                           PVOID buffer, ULONG length, PLARGE_INTEGER offset, PULONG key);
NTSTATUS NTAPI NtCreateSection(PHANDLE section, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                               PLARGE_INTEGER maximumSize, ULONG pageProtection, ULONG allocationAttributes,
                               HANDLE file);
NTSTATUS NTAPI NtOpenSection(PHANDLE section, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
NTSTATUS NTAPI NtMapViewOfSection(HANDLE section, HANDLE process, PVOID* base, ULONG_PTR zeroBits, SIZE_T commitSize,
                                  PLARGE_INTEGER sectionOffset, PSIZE_T viewSize, ULONG inheritDisposition,
                                  ULONG allocationType, ULONG protection);
NTSTATUS NTAPI NtUnmapViewOfSection(HANDLE process, PVOID base);
NTSTATUS NTAPI NtFlushVirtualMemory(HANDLE process, PVOID* base, PSIZE_T size, PIO_STATUS_BLOCK io);
NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID apcContext,
                                    PIO_STATUS_BLOCK io, PVOID buffer, ULONG length, FILE_INFORMATION_CLASS infoClass,
                                    BOOLEAN returnSingleEntry, PUNICODE_STRING fileName, BOOLEAN restartScan);
NTSTATUS NTAPI NtQuerySecurityObject(HANDLE object, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR descriptor,
                                     ULONG length, PULONG needed);
NTSTATUS NTAPI NtSetSecurityObject(HANDLE object, SECURITY_INFORMATION parts, PSECURITY_DESCRIPTOR descriptor);
NTSTATUS NTAPI NtOpenSymbolicLinkObject(PHANDLE link, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
NTSTATUS NTAPI NtQuerySymbolicLinkObject(HANDLE link, PUNICODE_STRING target, PULONG returnedLength);
NTSTATUS NTAPI NtQueryVirtualMemory(HANDLE process, PVOID base, ULONG infoClass, PVOID buffer, SIZE_T length,
                                    PSIZE_T returnedLength);
NTSTATUS NTAPI NtOpenProcess(PHANDLE process, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PCLIENT_ID client);
NTSTATUS NTAPI NtReadVirtualMemory(HANDLE process, PVOID address, PVOID buffer, SIZE_T length, PSIZE_T read);
NTSTATUS NTAPI NtOpenProcessToken(HANDLE process, ACCESS_MASK access, PHANDLE token);
NTSTATUS NTAPI NtQueryInformationToken(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, PVOID buffer, ULONG length,
                                       PULONG returnedLength);
NTSTATUS NTAPI NtOpenKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
NTSTATUS NTAPI NtQueryAttributesFile(POBJECT_ATTRIBUTES attributes, PFILE_BASIC_INFORMATION info);
NTSTATUS NTAPI NtQueryFullAttributesFile(POBJECT_ATTRIBUTES attributes, PFILE_NETWORK_OPEN_INFORMATION info);

BOOLEAN NTAPI RtlCreateUnicodeString(PUNICODE_STRING target, PCWSTR source);
ULONG NTAPI RtlGetFullPathName_U(PCWSTR path, ULONG bufferBytes, PWSTR buffer, PWSTR* filePart);
ULONG NTAPI RtlGetCurrentDirectory_U(ULONG bufferBytes, PWSTR buffer);
ULONG NTAPI RtlIsDosDeviceName_U(PCWSTR path);
NTSTATUS NTAPI RtlGetVersion(PRTL_OSVERSIONINFOW info);

// The seed receives the system's 6-byte node value.
__declspec(dllimport) LONG NTAPI NtAllocateUuids(ULARGE_INTEGER* time, ULONG* range, ULONG* sequence, UCHAR* seed);

NTSTATUS NTAPI RtlCreateAcl(PACL acl, ULONG length, ULONG revision);
NTSTATUS NTAPI RtlAddAccessAllowedAceEx(PACL acl, ULONG revision, ULONG flags, ACCESS_MASK mask, PSID sid);
NTSTATUS NTAPI RtlAddAccessDeniedAceEx(PACL acl, ULONG revision, ULONG flags, ACCESS_MASK mask, PSID sid);
NTSTATUS NTAPI RtlCreateSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, ULONG revision);
NTSTATUS NTAPI RtlSetOwnerSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOLEAN defaulted);
NTSTATUS NTAPI RtlSetGroupSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, PSID group, BOOLEAN defaulted);
NTSTATUS NTAPI RtlSetDaclSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, BOOLEAN present, PACL dacl,
                                            BOOLEAN defaulted);
NTSTATUS NTAPI RtlSetSaclSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, BOOLEAN present, PACL sacl,
                                            BOOLEAN defaulted);
NTSTATUS NTAPI RtlGetDaclSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, PBOOLEAN present, PACL* dacl,
                                            PBOOLEAN defaulted);
NTSTATUS NTAPI RtlGetSaclSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, PBOOLEAN present, PACL* sacl,
                                            PBOOLEAN defaulted);
BOOLEAN NTAPI RtlValidSid(PSID sid);
BOOLEAN NTAPI RtlValidAcl(PACL acl);
ULONG NTAPI RtlLengthSid(PSID sid);

}  // extern "C"

namespace qor::native {

// Status values the layers test by number.
constexpr NTSTATUS kStatusPending = 0x00000103;
constexpr NTSTATUS kStatusBufferOverflow = static_cast<NTSTATUS>(0x80000005);
constexpr NTSTATUS kStatusNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS kStatusNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS kStatusEndOfFile = static_cast<NTSTATUS>(0xC0000011);
constexpr NTSTATUS kStatusAccessDenied = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS kStatusBufferTooSmall = static_cast<NTSTATUS>(0xC0000023);
constexpr NTSTATUS kStatusObjectNameInvalid = static_cast<NTSTATUS>(0xC0000033);
constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kStatusObjectPathInvalid = static_cast<NTSTATUS>(0xC0000039);
constexpr NTSTATUS kStatusObjectPathNotFound = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS kStatusObjectPathSyntaxBad = static_cast<NTSTATUS>(0xC000003B);
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103);
constexpr NTSTATUS kStatusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

// The path syntax status that the layers report for unusable paths. Its
// number is the one the system uses for "object path not found", whose Win32
// error is ERROR_PATH_NOT_FOUND.
constexpr NTSTATUS kStatusPathSyntax = kStatusObjectPathNotFound;

// Open options and attributes by number.
constexpr ULONG kObjCaseInsensitive = 0x40;
constexpr ULONG kObjKernelHandle = 0x200;
constexpr ULONG kFileDirectoryFile = 0x1;
constexpr ULONG kFileWriteThrough = 0x2;
constexpr ULONG kFileSynchronousIoNonAlert = 0x20;
constexpr ULONG kFileNonDirectoryFile = 0x40;
constexpr ULONG kFileRandomAccess = 0x800;
constexpr ULONG kFileDeleteOnClose = 0x1000;
constexpr ULONG kFileOpenForBackupIntent = 0x4000;
constexpr ULONG kFileOpenReparsePoint = 0x200000;

// A counted view of a terminated or counted text, for object attributes.
inline UNICODE_STRING CountedText(const char16_t* text, std::size_t length) {
    UNICODE_STRING s;
    s.Length = static_cast<USHORT>(length * sizeof(WCHAR));
    s.MaximumLength = s.Length;
    s.Buffer = reinterpret_cast<PWSTR>(const_cast<char16_t*>(text));
    return s;
}

inline void InitAttributes(OBJECT_ATTRIBUTES& attributes, UNICODE_STRING* name, ULONG flags,
                           PVOID securityDescriptor = nullptr) {
    attributes.Length = sizeof(OBJECT_ATTRIBUTES);
    attributes.RootDirectory = nullptr;
    attributes.ObjectName = name;
    attributes.Attributes = flags;
    attributes.SecurityDescriptor = securityDescriptor;
    attributes.SecurityQualityOfService = nullptr;
}

// Major version of the running system (RtlGetVersion), read once; 5 when
// the call fails.
inline ULONG SystemMajorVersion() noexcept {
    static const ULONG major = [] {
        RTL_OSVERSIONINFOW info;
        std::memset(&info, 0, sizeof(info));
        info.dwOSVersionInfoSize = sizeof(info);
        return RtlGetVersion(&info) >= 0 ? info.dwMajorVersion : 5ul;
    }();
    return major;
}

}  // namespace qor::native
