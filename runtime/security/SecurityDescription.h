// Security descriptors built from well-known SIDs, handed to the create calls
// of files and named objects and written onto existing files; SIDs as text.
//
// POSIX systems have no access lists. There a SecurityDescription stands for
// permission bits (see FilePermissionBits): an allow entry for a group that
// holds every account (everyone, authenticated users, interactive users,
// users) grants its read and write rights to owner, group and others; an entry
// for the process token's user to the owner, for its primary group to the
// group; entries for the local system account and the administrators grant
// nothing, since the superuser is not bound by permission bits. Execute rights
// are never granted. A file created with such a description gets exactly these
// bits whatever the umask; ApplyToNamedObject sets them on an existing file or
// directory that the process owns. The SIDs of the token's user and group are
// S-1-22-1-<uid> and S-1-22-2-<gid>.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// Well-known SID types (see the table in SecurityDescription.cpp).
constexpr std::int32_t kSidTypeUnset = -1;
constexpr std::int32_t kSidTypeNull = 0;
constexpr std::int32_t kSidTypeEveryone = 1;
constexpr std::int32_t kSidTypeInteractive = 11;
constexpr std::int32_t kSidTypeAuthenticatedUsers = 17;
constexpr std::int32_t kSidTypeLocalSystem = 22;
constexpr std::int32_t kSidTypeAdministrators = 26;
constexpr std::int32_t kSidTypeUsers = 27;
constexpr std::int32_t kSidTypeOther = 61;       // a SID that is none of the others
constexpr std::int32_t kSidTypeTokenUser = 62;   // the user of the process token
constexpr std::int32_t kSidTypeTokenGroup = 63;  // the primary group of the process token

constexpr std::size_t kMaxSidBytes = 68;

// Rights and ACE flags by number.
constexpr std::uint32_t kAllMutexRights = 0x1F0001;
constexpr std::uint32_t kAllFileRights = 0x1F01FF;
constexpr std::uint8_t kInheritToFilesAndDirectories = 0x3;  // object and container inherit

struct SidEntry {
    std::int32_t type = kSidTypeUnset;
    std::uint8_t bytes[kMaxSidBytes] = {};
    bool IsSet() const noexcept { return type != kSidTypeUnset; }
    // 8 bytes of header and 4 per sub-authority.
    std::size_t Length() const noexcept { return 8u + 4u * bytes[1]; }
};

enum class AceKind : std::uint8_t { Allow = 0, Deny = 1 };

struct AceEntry {
    AceKind kind = AceKind::Allow;
    std::uint8_t flags = 0;
    std::uint32_t mask = 0;
    SidEntry sid;
};

struct IntegrityLabel {
    SidEntry sid;  // S-1-16-<level>
    bool valid = false;
    std::uint8_t aceFlags = 0;
    std::uint32_t policy = 0;
};

// The SID of a well-known type; types that name no SID (21, 38 to 61, and
// anything outside 0 to 63) give rc::kNotAvailable.
ResultCode MakeWellKnownSid(std::int32_t type, SidEntry& out) noexcept;
// The type whose SID equals `sid`, else 62 or 63 for the token's user or
// primary group, else 61.
std::int32_t ClassifySid(const std::uint8_t* sid) noexcept;
// "S-<revision>-<authority>" and "-<sub-authority>" for each; the buffer must
// hold 11 characters per sub-authority plus 15, else rc::kInsufficientBuffer
// and that size in `needed`.
ResultCode SidToText(const std::uint8_t* sid, WideChar* buffer, std::uint32_t capacity, std::uint32_t* needed) noexcept;
ResultCode GetCurrentUserSidText(WideString& out) noexcept;

class SecurityDescription {
public:
    SecurityDescription() noexcept = default;
    ~SecurityDescription();
    SecurityDescription(const SecurityDescription&) = delete;
    SecurityDescription& operator=(const SecurityDescription&) = delete;

    ResultCode SetOwner(std::int32_t type) noexcept;
    ResultCode SetGroup(std::int32_t type) noexcept;
    // A mandatory label of the given level (such as 0x1000 low, 0x2000 medium);
    // left out on systems of major version 5 and below.
    ResultCode SetIntegrityLabel(std::uint32_t level, std::uint8_t aceFlags, std::uint32_t policy) noexcept;
    ResultCode AddEntry(AceKind kind, std::int32_t type, std::uint32_t mask, std::uint8_t flags) noexcept;
    ResultCode AddSystemEntry(AceKind kind, std::int32_t type, std::uint32_t mask, std::uint8_t flags) noexcept;

    const SidEntry& Owner() const noexcept { return owner_; }
    const SidEntry& Group() const noexcept { return group_; }
    const IntegrityLabel& Label() const noexcept { return label_; }
    std::uint32_t EntryCount() const noexcept { return dacl_.count; }
    const AceEntry& Entry(std::uint32_t i) const noexcept { return dacl_.items[i]; }
    std::uint32_t SystemEntryCount() const noexcept { return sacl_.count; }
    const AceEntry& SystemEntry(std::uint32_t i) const noexcept { return sacl_.items[i]; }

    bool IsBuilt() const noexcept { return built_; }
    // The built descriptor, null until BuildSecurityDescriptor succeeded: a
    // SECURITY_DESCRIPTOR on Windows, a PermissionBlock on POSIX systems.
    const void* Descriptor() const noexcept { return built_ ? descriptor_ : nullptr; }
    // The SECURITY_ATTRIBUTES record in front of the descriptor (Windows; null
    // elsewhere).
    const void* SecurityAttributes() const noexcept { return built_ ? attributes_ : nullptr; }

    // POSIX permission bits of the discretionary entries (see the file
    // comment); -1 when there are none, which means the system's defaults.
    std::int32_t FilePermissionBits() const noexcept;

private:
    friend ResultCode BuildSecurityDescriptor(SecurityDescription& description) noexcept;
    struct EntryList {
        AceEntry* items = nullptr;
        std::uint32_t count = 0;
        std::uint32_t capacity = 0;
    };
    static ResultCode Append(EntryList& list, const AceEntry& entry) noexcept;
    // An entry for a well-known SID appended to `list`; the descriptor is
    // then built again on demand.
    ResultCode AddTo(EntryList& list, AceKind kind, std::int32_t type, std::uint32_t mask, std::uint8_t flags) noexcept;
    void ReplaceBlock(void* block, std::size_t size, const void* attributes, const void* descriptor) noexcept;

    SidEntry owner_;
    SidEntry group_;
    IntegrityLabel label_;
    EntryList sacl_;
    EntryList dacl_;
    void* block_ = nullptr;
    std::size_t blockSize_ = 0;
    const void* attributes_ = nullptr;
    const void* descriptor_ = nullptr;
    bool built_ = false;
};

// What a built description holds on POSIX systems.
struct PermissionBlock {
    std::uint32_t size;  // sizeof(PermissionBlock)
    std::int32_t mode;   // FilePermissionBits(), -1 for the defaults
};

// Appends an allow entry for a well-known SID to the discretionary list and
// marks the description as not built.
ResultCode AddWellKnownAce(SecurityDescription& description, std::int32_t type, std::uint32_t mask,
                           std::uint8_t flags) noexcept;
// Builds the descriptor when it is not built yet. A failed build keeps the
// previous block and leaves the description not built.
ResultCode BuildSecurityDescriptor(SecurityDescription& description) noexcept;

// The engine's named mutex: everyone, all mutex rights, inherited; built.
ResultCode BuildEngineMutexSecurity(SecurityDescription& description) noexcept;

enum class NamedObjectKind : std::uint32_t {
    File = 0,            // a file or a directory
    RegistryKey = 1,     // a registry key by its native path (Windows only)
    TransactedFile = 2,  // a file opened inside `transaction` (Windows 6.0 and later)
};

struct NamedObject {
    NamedObjectKind kind = NamedObjectKind::File;
    const WideChar* path = nullptr;
    void* transaction = nullptr;
};

// Writes the description's present parts onto an existing object. An object
// that keeps no access list (a file system without security) is left alone
// with rc::kNoAccessList.
ResultCode ApplyToNamedObject(SecurityDescription& description, const NamedObject& object) noexcept;

}  // namespace qor
