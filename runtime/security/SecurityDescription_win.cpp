// Security descriptors through the native security calls.
#include <cstring>

#include "runtime/native/NativeApi_win.h"
#include "runtime/native/NativeEntryPoints_win.h"
#include "runtime/native/NtHandle_win.h"
#include "runtime/paths/Paths.h"
#include "runtime/security/SecurityDescription.h"
#include "runtime/security/TokenSid.h"
#include "runtime/strings/ProcessHeap.h"

namespace qor {
namespace {

using native::InitAttributes;

constexpr ULONG kAclRevision = 2;
constexpr ULONG kDescriptorRevision = 1;
constexpr std::size_t kAclHeader = 8;
constexpr std::size_t kAceRoom = 76;  // ACE header and mask (8) plus the largest SID (68)
constexpr SECURITY_INFORMATION kOwner = 0x1, kGroup = 0x2, kDacl = 0x4, kSacl = 0x8, kLabel = 0x10;
constexpr UCHAR kMandatoryLabelAceType = 0x11;
constexpr ACCESS_MASK kTokenQueryAndReadControl = 0x20008;

ResultCode FromStatus(NTSTATUS status) {
    if (status == native::kStatusBufferOverflow) return rc::kInsufficientBuffer;
    return ResultFromNtStatus(static_cast<std::uint32_t>(status));
}

bool LabelsSupported() { return native::SystemMajorVersion() > 5; }

std::size_t AclSize(std::uint32_t entries) { return kAclHeader + kAceRoom * entries; }

PSID Sid(const SidEntry& entry) { return const_cast<std::uint8_t*>(entry.bytes); }

ResultCode AddEntries(PACL acl, const SecurityDescription& d, bool system) {
    const std::uint32_t count = system ? d.SystemEntryCount() : d.EntryCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const AceEntry& entry = system ? d.SystemEntry(i) : d.Entry(i);
        NTSTATUS status;
        if (entry.kind == AceKind::Allow) {
            status = RtlAddAccessAllowedAceEx(acl, kAclRevision, entry.flags, entry.mask, Sid(entry.sid));
        } else if (entry.kind == AceKind::Deny) {
            status = RtlAddAccessDeniedAceEx(acl, kAclRevision, entry.flags, entry.mask, Sid(entry.sid));
        } else {
            return rc::kNotSupported;
        }
        if (status < 0) return FromStatus(status);
    }
    return 0;
}

// Opens a file, directory or key for the given access.
NTSTATUS OpenObject(const NamedObject& object, const SystemPath* ntPath, ACCESS_MASK access, HANDLE* handle) {
    UNICODE_STRING name = object.kind == NamedObjectKind::RegistryKey
                              ? native::CountedText(object.path, TextLength(object.path))
                              : native::CountedText(ntPath->Text(), ntPath->Length());
    OBJECT_ATTRIBUTES attributes;
    InitAttributes(attributes, &name, native::kObjCaseInsensitive | native::kObjKernelHandle);
    if (object.kind == NamedObjectKind::RegistryKey) return NtOpenKey(handle, access, &attributes);
    IO_STATUS_BLOCK io;
    return NtOpenFile(handle, access, &attributes, &io, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      native::kFileOpenForBackupIntent);
}

// Reads the object's access list (and label where the system has labels):
// true when there is something a new list would replace.
bool HasAccessList(HANDLE handle) {
    unsigned char small[512];
    void* buffer = small;
    ULONG size = sizeof(small);
    WideString larger;
    ULONG needed = 0;
    SECURITY_INFORMATION parts = kDacl | (LabelsSupported() ? kLabel : 0);
    NTSTATUS status = NtQuerySecurityObject(handle, parts, buffer, size, &needed);
    if (status == native::kStatusAccessDenied && (parts & kLabel)) {
        parts = kDacl;
        status = NtQuerySecurityObject(handle, parts, buffer, size, &needed);
    }
    if (status == native::kStatusBufferTooSmall && needed > size) {
        WideChar* grown = nullptr;
        if (larger.GetWritableBuffer(needed / 2 + 1, &grown) < 0) return true;
        buffer = grown;
        size = needed;
        status = NtQuerySecurityObject(handle, parts, buffer, size, &needed);
    }
    if (status < 0) return true;  // cannot tell: write it
    BOOLEAN present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    if (RtlGetDaclSecurityDescriptor(buffer, &present, &acl, &defaulted) >= 0 && present && acl != nullptr) return true;
    present = FALSE;
    acl = nullptr;
    return (parts & kLabel) && RtlGetSaclSecurityDescriptor(buffer, &present, &acl, &defaulted) >= 0 && present &&
           acl != nullptr && acl->AceCount > 0;
}

// The checks of RtlValidSecurityDescriptor, made with the SID and ACL checks:
// the descriptor call itself answers in two ways (TRUE for valid on Windows,
// a zero status on Wine), the part checks answer TRUE for valid on both.
bool DescriptorIsValid(SECURITY_DESCRIPTOR* descriptor) {
    if (descriptor->Revision != kDescriptorRevision) return false;
    if (descriptor->Owner != nullptr && !RtlValidSid(descriptor->Owner)) return false;
    if (descriptor->Group != nullptr && !RtlValidSid(descriptor->Group)) return false;
    if ((descriptor->Control & SE_DACL_PRESENT) && descriptor->Dacl != nullptr && !RtlValidAcl(descriptor->Dacl)) {
        return false;
    }
    if ((descriptor->Control & SE_SACL_PRESENT) && descriptor->Sacl != nullptr && !RtlValidAcl(descriptor->Sacl)) {
        return false;
    }
    return true;
}

}  // namespace

ResultCode QueryTokenSid(bool primaryGroup, SidEntry& out) noexcept {
    ScopedNtHandle token;
    NTSTATUS status = NtOpenProcessToken(native::CurrentProcess(), kTokenQueryAndReadControl, token.Receive());
    if (status < 0) return FromStatus(status);
    union {
        TOKEN_USER user;
        TOKEN_PRIMARY_GROUP group;
        unsigned char bytes[sizeof(TOKEN_USER) + kMaxSidBytes];
    } block;
    ULONG returned = 0;
    status = NtQueryInformationToken(token.Get(), primaryGroup ? TokenPrimaryGroup : TokenUser, &block, sizeof(block),
                                     &returned);
    token.Reset();
    if (status < 0) return FromStatus(status);
    const PSID sid = primaryGroup ? block.group.PrimaryGroup : block.user.User.Sid;
    const ULONG length = RtlLengthSid(sid);
    if (length > kMaxSidBytes) return rc::kInsufficientBuffer;
    std::memset(out.bytes, 0, sizeof(out.bytes));
    std::memcpy(out.bytes, sid, length);
    out.type = primaryGroup ? kSidTypeTokenGroup : kSidTypeTokenUser;
    return 0;
}

ResultCode BuildSecurityDescriptor(SecurityDescription& d) noexcept {
    if (d.IsBuilt()) return 0;
    const bool owner = d.Owner().IsSet();
    const bool group = d.Group().IsSet();
    const bool label = d.Label().valid && LabelsSupported();
    const bool dacl = d.EntryCount() != 0;
    const bool sacl = d.SystemEntryCount() != 0 || label;

    const std::size_t saclSize = AclSize(d.SystemEntryCount() + (label ? 1 : 0));
    const std::size_t daclSize = AclSize(d.EntryCount());
    const std::size_t size =
        sizeof(SECURITY_ATTRIBUTES) + sizeof(SECURITY_DESCRIPTOR) + 2 * kMaxSidBytes + saclSize + daclSize;
    auto* block = static_cast<unsigned char*>(ProcessHeapAllocate(size));
    if (block == nullptr) return rc::kOutOfMemory;
    std::memset(block, 0, size);
    auto* attributes = reinterpret_cast<SECURITY_ATTRIBUTES*>(block);
    auto* descriptor = reinterpret_cast<SECURITY_DESCRIPTOR*>(block + sizeof(SECURITY_ATTRIBUTES));
    unsigned char* ownerSid = reinterpret_cast<unsigned char*>(descriptor) + sizeof(SECURITY_DESCRIPTOR);
    unsigned char* groupSid = ownerSid + kMaxSidBytes;
    auto* saclBlock = reinterpret_cast<PACL>(groupSid + kMaxSidBytes);
    auto* daclBlock = reinterpret_cast<PACL>(reinterpret_cast<unsigned char*>(saclBlock) + saclSize);

    attributes->nLength = sizeof(SECURITY_ATTRIBUTES);
    attributes->lpSecurityDescriptor = descriptor;
    attributes->bInheritHandle = FALSE;

    auto fail = [&](ResultCode r) {
        ProcessHeapFree(block);
        return r;
    };
    NTSTATUS status = RtlCreateSecurityDescriptor(descriptor, kDescriptorRevision);
    if (status < 0) return fail(FromStatus(status));
    if (owner) {
        std::memcpy(ownerSid, d.Owner().bytes, d.Owner().Length());
        status = RtlSetOwnerSecurityDescriptor(descriptor, ownerSid, FALSE);
        if (status < 0) return fail(FromStatus(status));
    }
    if (group) {
        std::memcpy(groupSid, d.Group().bytes, d.Group().Length());
        status = RtlSetGroupSecurityDescriptor(descriptor, groupSid, FALSE);
        if (status < 0) return fail(FromStatus(status));
    }
    if (sacl) {
        status = RtlCreateAcl(saclBlock, static_cast<ULONG>(saclSize), kAclRevision);
        if (status < 0) return fail(FromStatus(status));
        ResultCode r = AddEntries(saclBlock, d, true);
        if (r < 0) return fail(r);
        if (label) {
            const auto addMandatoryAce = NtdllEntries().RtlAddMandatoryAce;
            if (addMandatoryAce == nullptr) return fail(rc::kNotAvailable);
            status = addMandatoryAce(saclBlock, kAclRevision, d.Label().aceFlags, d.Label().policy,
                                     kMandatoryLabelAceType, Sid(d.Label().sid));
            if (status < 0) return fail(FromStatus(status));
        }
        status = RtlSetSaclSecurityDescriptor(descriptor, TRUE, saclBlock, FALSE);
        if (status < 0) return fail(FromStatus(status));
    }
    if (dacl) {
        status = RtlCreateAcl(daclBlock, static_cast<ULONG>(daclSize), kAclRevision);
        if (status < 0) return fail(FromStatus(status));
        ResultCode r = AddEntries(daclBlock, d, false);
        if (r < 0) return fail(r);
        status = RtlSetDaclSecurityDescriptor(descriptor, TRUE, daclBlock, FALSE);
        if (status < 0) return fail(FromStatus(status));
    }
    if (!DescriptorIsValid(descriptor)) return fail(rc::kInvalidParameter);
    d.ReplaceBlock(block, size, attributes, descriptor);
    return 0;
}

ResultCode ApplyToNamedObject(SecurityDescription& d, const NamedObject& object) noexcept {
    if (object.path == nullptr) return rc::kInvalidParameter;
    if (object.kind != NamedObjectKind::File && object.kind != NamedObjectKind::RegistryKey &&
        object.kind != NamedObjectKind::TransactedFile) {
        return rc::kNotSupported;
    }
    // A transacted open installs the object's transaction for this thread
    // and restores the previous one afterwards.
    static const auto getTransaction = NtdllEntries().RtlGetCurrentTransaction;
    static const auto setTransaction = NtdllEntries().RtlSetCurrentTransaction;
    const bool transacted = object.kind == NamedObjectKind::TransactedFile;
    if (transacted && (native::SystemMajorVersion() < 6 || getTransaction == nullptr || setTransaction == nullptr ||
                       object.transaction == nullptr)) {
        return rc::kNotSupported;
    }
    struct TransactionScope {
        bool active;
        HANDLE saved = nullptr;
        TransactionScope(bool on, HANDLE transaction) : active(on) {
            if (active) {
                saved = getTransaction();
                setTransaction(transaction);
            }
        }
        ~TransactionScope() {
            if (active) setTransaction(saved);
        }
    } scope(transacted, object.transaction);

    ResultCode r = BuildSecurityDescriptor(d);
    if (r < 0) return r;
    SystemPath ntPath;
    if (object.kind != NamedObjectKind::RegistryKey) {
        r = ToNtPath(object.path, ntPath);
        if (r < 0) return r;
    }

    ScopedNtHandle handle;
    NTSTATUS status = OpenObject(object, &ntPath, READ_CONTROL, handle.Receive());
    if (status >= 0) {
        const bool hasList = HasAccessList(handle.Get());
        handle.Reset();
        if (!hasList) return rc::kNoAccessList;
    }

    const bool label = d.Label().valid && LabelsSupported();
    SECURITY_INFORMATION parts = 0;
    ACCESS_MASK access = 0;
    if (d.Owner().IsSet()) parts |= kOwner;
    if (d.Group().IsSet()) parts |= kGroup;
    if (label) parts |= kLabel;
    if (parts != 0) access |= WRITE_OWNER;
    if (d.EntryCount() != 0) {
        parts |= kDacl;
        access |= WRITE_DAC;
    }
    if (d.SystemEntryCount() != 0) {
        parts |= kSacl;
        access |= ACCESS_SYSTEM_SECURITY;
    }
    if (parts == 0) return 0;
    status = OpenObject(object, &ntPath, access, handle.Receive());
    if (status < 0) return FromStatus(status);
    status = NtSetSecurityObject(handle.Get(), parts, const_cast<void*>(d.Descriptor()));
    return status < 0 ? FromStatus(status) : 0;
}

}  // namespace qor
