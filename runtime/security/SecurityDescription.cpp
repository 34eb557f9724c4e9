#include "runtime/security/SecurityDescription.h"

#include <cstring>

#include "runtime/security/TokenSid.h"
#include "runtime/strings/ProcessHeap.h"

namespace qor {
namespace {

struct WellKnownSid {
    std::int32_t type;
    std::uint8_t authority;
    std::uint8_t count;
    std::uint32_t sub[2];
};

// Identifier authority (its last byte; the others are 0) and sub-authorities.
constexpr WellKnownSid kWellKnown[] = {
    {0, 0, 1, {0, 0}},     {1, 1, 1, {0, 0}},     {2, 2, 1, {0, 0}},     {3, 3, 1, {0, 0}},     {4, 3, 1, {1, 0}},
    {5, 3, 1, {2, 0}},     {6, 3, 1, {3, 0}},     {7, 5, 0, {0, 0}},     {8, 5, 1, {1, 0}},     {9, 5, 1, {2, 0}},
    {10, 5, 1, {3, 0}},    {11, 5, 1, {4, 0}},    {12, 5, 1, {6, 0}},    {13, 5, 1, {7, 0}},    {14, 5, 1, {8, 0}},
    {15, 5, 1, {9, 0}},    {16, 5, 1, {10, 0}},   {17, 5, 1, {11, 0}},   {18, 5, 1, {12, 0}},   {19, 5, 1, {13, 0}},
    {20, 5, 1, {14, 0}},   {22, 5, 1, {18, 0}},   {23, 5, 1, {19, 0}},   {24, 5, 1, {20, 0}},   {25, 5, 1, {32, 0}},
    {26, 5, 2, {32, 544}}, {27, 5, 2, {32, 545}}, {28, 5, 2, {32, 546}}, {29, 5, 2, {32, 547}}, {30, 5, 2, {32, 548}},
    {31, 5, 2, {32, 549}}, {32, 5, 2, {32, 550}}, {33, 5, 2, {32, 551}}, {34, 5, 2, {32, 552}}, {35, 5, 2, {32, 554}},
    {36, 5, 2, {32, 555}}, {37, 5, 2, {32, 556}},
};

void WriteSid(std::uint8_t* out, std::uint8_t authority, std::uint8_t count, const std::uint32_t* sub) {
    std::memset(out, 0, kMaxSidBytes);
    out[0] = 1;  // revision
    out[1] = count;
    out[7] = authority;
    for (std::uint8_t i = 0; i < count; ++i) {
        for (int b = 0; b < 4; ++b) out[8 + 4 * i + b] = static_cast<std::uint8_t>(sub[i] >> (8 * b));
    }
}

std::size_t SidLength(const std::uint8_t* sid) { return 8u + 4u * sid[1]; }

bool SameSid(const std::uint8_t* a, const std::uint8_t* b) {
    return a[1] == b[1] && std::memcmp(a, b, SidLength(a)) == 0;
}

// Decimal digits of a 32-bit value, appended at `out`; returns the count.
std::uint32_t PutDecimal(WideChar* out, std::uint32_t value) {
    WideChar digits[10];
    std::uint32_t n = 0;
    do {
        digits[n++] = static_cast<WideChar>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (std::uint32_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    return n;
}

bool GrantsEveryAccount(std::int32_t type) {
    return type == kSidTypeEveryone || type == kSidTypeInteractive || type == kSidTypeAuthenticatedUsers ||
           type == kSidTypeUsers;
}

}  // namespace

ResultCode MakeWellKnownSid(std::int32_t type, SidEntry& out) noexcept {
    if (type == kSidTypeTokenUser || type == kSidTypeTokenGroup) {
        return QueryTokenSid(type == kSidTypeTokenGroup, out);
    }
    for (const WellKnownSid& known : kWellKnown) {
        if (known.type == type) {
            WriteSid(out.bytes, known.authority, known.count, known.sub);
            out.type = type;
            return 0;
        }
    }
    return rc::kNotAvailable;
}

std::int32_t ClassifySid(const std::uint8_t* sid) noexcept {
    SidEntry candidate;
    for (const WellKnownSid& known : kWellKnown) {
        WriteSid(candidate.bytes, known.authority, known.count, known.sub);
        if (SameSid(sid, candidate.bytes)) return known.type;
    }
    if (QueryTokenSid(false, candidate) >= 0 && SameSid(sid, candidate.bytes)) return kSidTypeTokenUser;
    if (QueryTokenSid(true, candidate) >= 0 && SameSid(sid, candidate.bytes)) return kSidTypeTokenGroup;
    return kSidTypeOther;
}

ResultCode SidToText(const std::uint8_t* sid, WideChar* buffer, std::uint32_t capacity,
                     std::uint32_t* needed) noexcept {
    const std::uint32_t count = sid[1];
    const std::uint32_t required = 11u * count + 15u;
    if (capacity < required) {
        if (needed != nullptr) *needed = required;
        return rc::kInsufficientBuffer;
    }
    // The authority is written by its least significant byte only.
    std::uint32_t n = 0;
    buffer[n++] = u'S';
    buffer[n++] = u'-';
    n += PutDecimal(buffer + n, sid[0]);
    buffer[n++] = u'-';
    n += PutDecimal(buffer + n, sid[7]);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = sid + 8 + 4 * i;
        const std::uint32_t value = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        buffer[n++] = u'-';
        n += PutDecimal(buffer + n, value);
    }
    buffer[n] = 0;
    if (needed != nullptr) *needed = n + 1;
    return 0;
}

ResultCode GetCurrentUserSidText(WideString& out) noexcept {
    SidEntry user;
    ResultCode r = QueryTokenSid(false, user);
    if (r < 0) return r;
    // The size rule of SidToText, so that one attempt always fits.
    const std::uint32_t capacity = 11u * user.bytes[1] + 15u;
    WideChar* buffer = nullptr;
    r = out.GetWritableBuffer(capacity - 1, &buffer);
    if (r < 0) return r;
    std::uint32_t written = 0;
    r = SidToText(user.bytes, buffer, capacity, &written);
    if (r < 0) return r;
    return out.SetLength(written - 1);
}

SecurityDescription::~SecurityDescription() {
    ProcessHeapFree(dacl_.items);
    ProcessHeapFree(sacl_.items);
    ProcessHeapFree(block_);
}

ResultCode SecurityDescription::Append(EntryList& list, const AceEntry& entry) noexcept {
    if (list.count == list.capacity) {
        const std::uint32_t capacity = list.capacity ? list.capacity * 2 : 4;
        auto* items = static_cast<AceEntry*>(ProcessHeapAllocate(capacity * sizeof(AceEntry)));
        if (items == nullptr) return rc::kOutOfMemory;
        if (list.count) std::memcpy(items, list.items, list.count * sizeof(AceEntry));
        ProcessHeapFree(list.items);
        list.items = items;
        list.capacity = capacity;
    }
    list.items[list.count++] = entry;
    return 0;
}

ResultCode SecurityDescription::SetOwner(std::int32_t type) noexcept {
    ResultCode r = MakeWellKnownSid(type, owner_);
    if (r < 0) return r;
    built_ = false;
    return r;
}

ResultCode SecurityDescription::SetGroup(std::int32_t type) noexcept {
    ResultCode r = MakeWellKnownSid(type, group_);
    if (r < 0) return r;
    built_ = false;
    return r;
}

ResultCode SecurityDescription::SetIntegrityLabel(std::uint32_t level, std::uint8_t aceFlags,
                                                  std::uint32_t policy) noexcept {
    WriteSid(label_.sid.bytes, 16, 1, &level);
    label_.sid.type = kSidTypeOther;
    label_.valid = true;
    label_.aceFlags = aceFlags;
    label_.policy = policy;
    built_ = false;
    return 0;
}

ResultCode SecurityDescription::AddEntry(AceKind kind, std::int32_t type, std::uint32_t mask,
                                         std::uint8_t flags) noexcept {
    return AddTo(dacl_, kind, type, mask, flags);
}

ResultCode SecurityDescription::AddSystemEntry(AceKind kind, std::int32_t type, std::uint32_t mask,
                                               std::uint8_t flags) noexcept {
    return AddTo(sacl_, kind, type, mask, flags);
}

ResultCode SecurityDescription::AddTo(EntryList& list, AceKind kind, std::int32_t type, std::uint32_t mask,
                                      std::uint8_t flags) noexcept {
    AceEntry entry;
    entry.kind = kind;
    entry.flags = flags;
    entry.mask = mask;
    ResultCode r = MakeWellKnownSid(type, entry.sid);
    if (r < 0) return r;
    r = Append(list, entry);
    if (r < 0) return r;
    built_ = false;
    return r;
}

void SecurityDescription::ReplaceBlock(void* block, std::size_t size, const void* attributes,
                                       const void* descriptor) noexcept {
    ProcessHeapFree(block_);
    block_ = block;
    blockSize_ = size;
    attributes_ = attributes;
    descriptor_ = descriptor;
    built_ = true;
}

std::int32_t SecurityDescription::FilePermissionBits() const noexcept {
    if (dacl_.count == 0) return -1;
    std::uint32_t allowed = 0, denied = 0;
    for (std::uint32_t i = 0; i < dacl_.count; ++i) {
        const AceEntry& entry = dacl_.items[i];
        // Reading: the first specific right (read data, query state), generic
        // read or generic all. Writing: write or append data, generic write,
        // generic all, or every standard right (full control of the object).
        const bool read = (entry.mask & (0x1u | 0x80000000u | 0x10000000u)) != 0;
        const bool write =
            (entry.mask & (0x2u | 0x4u | 0x40000000u | 0x10000000u)) != 0 || (entry.mask & 0x1F0000u) == 0x1F0000u;
        const std::uint32_t rights = (read ? 4u : 0u) | (write ? 2u : 0u);
        std::uint32_t classes = 0;
        if (GrantsEveryAccount(entry.sid.type)) {
            classes = 0111;
        } else if (entry.sid.type == kSidTypeTokenUser) {
            classes = 0100;
        } else if (entry.sid.type == kSidTypeTokenGroup) {
            classes = 0010;
        }
        const std::uint32_t bits = rights * classes;
        if (entry.kind == AceKind::Deny) {
            denied |= bits & ~allowed;
        } else {
            allowed |= bits & ~denied;
        }
    }
    return static_cast<std::int32_t>(allowed & 0666);
}

ResultCode AddWellKnownAce(SecurityDescription& description, std::int32_t type, std::uint32_t mask,
                           std::uint8_t flags) noexcept {
    return description.AddEntry(AceKind::Allow, type, mask, flags);
}

ResultCode BuildEngineMutexSecurity(SecurityDescription& description) noexcept {
    ResultCode r = AddWellKnownAce(description, kSidTypeEveryone, kAllMutexRights, kInheritToFilesAndDirectories);
    if (r < 0) return r;
    return BuildSecurityDescriptor(description);
}

}  // namespace qor
