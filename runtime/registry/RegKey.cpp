#include "runtime/registry/RegKey.h"

#include <atomic>
#include <cstring>
#include <new>

#include "runtime/errors/AssertFailed.h"
#include "runtime/native/SystemSnapshot.h"
#include "runtime/registry/RegistryBackend.h"
#include "runtime/strings/CaseMapping.h"

namespace qor {

using registry::KeyHandle;

namespace {

constexpr std::size_t kRootCount = 9;
constexpr std::size_t kMaxNameUnits = 32766;  // a native counted name holds at most 0xFFFC bytes

struct RootEntry {
    RegistryRoot value;
    const WideChar* nativeName;  // null: the current user's key
};

// The predefined roots and the native keys they stand for. The performance
// and dynamic-data roots have no native key: their names do not open.
constexpr RootEntry kRoots[kRootCount] = {
    {regroot::kClassesRoot, u"\\REGISTRY\\MACHINE\\SOFTWARE\\Classes"},
    {regroot::kCurrentUser, nullptr},
    {regroot::kLocalMachine, u"\\REGISTRY\\MACHINE"},
    {regroot::kUsers, u"\\REGISTRY\\USER"},
    {regroot::kPerformanceData, u"HKEY_PERFORMANCE_DATA"},
    {regroot::kCurrentConfig, u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current"},
    {regroot::kDynData, u"HKEY_DYN_DATA"},
    {regroot::kPerformanceText, u"\\REGISTRY\\MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib\\009"},
    {regroot::kPerformanceNlsText, u"HKEY_PERFORMANCE_NLSTEXT"},
};

int RootIndex(RegistryRoot root) noexcept {
    for (std::size_t i = 0; i < kRootCount; ++i) {
        if (kRoots[i].value == root) return static_cast<int>(i);
    }
    return -1;
}

std::size_t CountedLength(const WideChar* text, std::size_t length) noexcept {
    if (text == nullptr) return 0;
    if (length == kToTerminator) length = TextLength(text);
    return length > kMaxNameUnits ? kMaxNameUnits : length;
}

bool IsNotFound(ResultCode r) noexcept {
    // ERROR_BAD_PATHNAME has no library code: it comes in facility 7.
    return r == rc::kFileNotFound || r == rc::kPathNotFound || r == MakeResult(0xC00700A1);
}

ResultCode OpenRoot(std::size_t index, std::uint32_t access, KeyHandle& out) noexcept {
    if (kRoots[index].nativeName == nullptr) return registry::OpenCurrentUserRoot(access, out);
    return registry::OpenNamedRoot(kRoots[index].nativeName, access, out);
}

// Enumerates and deletes every subkey, then the key itself. A child that
// cannot be deleted is stepped over.
ResultCode DeleteTree(KeyHandle parent, const WideChar* name, std::size_t length, std::uint32_t viewFlag) noexcept;

ResultCode DeletePlain(KeyHandle parent, const WideChar* name, std::size_t length, std::uint32_t viewFlag) noexcept {
    KeyHandle key = 0;
    ResultCode r =
        registry::OpenKey(parent, name, length, registry::kKeyAllAccess | viewFlag | registry::kDeleteAccess, key);
    if (r < 0) return r;
    r = registry::DeleteKey(key);
    registry::CloseKey(key);
    return r;
}

ResultCode DeleteTree(KeyHandle parent, const WideChar* name, std::size_t length, std::uint32_t viewFlag) noexcept {
    if (DeletePlain(parent, name, length, viewFlag) >= 0) return 0;
    KeyHandle key = 0;
    ResultCode r = registry::OpenKey(parent, name, length, registry::kKeyRead | viewFlag, key);
    if (r < 0) return r;
    WideString child;
    for (std::uint32_t index = 0;;) {
        if (registry::EnumerateSubkey(key, index, child) < 0) break;
        if (DeleteTree(key, child.Text(), child.Length(), viewFlag) < 0) ++index;
    }
    registry::CloseKey(key);
    return DeletePlain(parent, name, length, viewFlag);
}

// Removes "\Wow6432Node" repeats: "\WOW6432NODE\WOW6432NODE" in any letter
// case collapses to one node name.
ResultCode CollapseWow64Nodes(WideString& path) noexcept {
    static constexpr WideChar kTwice[] = u"\\WOW6432NODE\\WOW6432NODE";
    constexpr std::size_t kTwiceLength = sizeof(kTwice) / sizeof(kTwice[0]) - 1;
    constexpr std::size_t kOnceLength = 12;
    for (std::size_t i = 0; i + kTwiceLength <= path.Length();) {
        bool match = true;
        for (std::size_t j = 0; j < kTwiceLength && match; ++j) {
            match = UpcaseUnit(path.Text()[i + j]) == kTwice[j];
        }
        if (match) {
            path.Erase(i, kOnceLength);
        } else {
            ++i;
        }
    }
    return 0;
}

// Applies the terminator rules of the text types to raw value data.
ResultCode NormaliseTextData(std::uint32_t type, ByteString& data) noexcept {
    if (type != regtype::kText && type != regtype::kExpandText && type != regtype::kMultiText) return 0;
    std::size_t bytes = data.Length() & ~static_cast<std::size_t>(1);
    ResultCode r = data.SetLength(bytes);
    if (r < 0) return r;
    auto unitAt = [&data](std::size_t unit) {
        std::uint16_t value;
        std::memcpy(&value, data.Data() + unit * 2, 2);
        return value;
    };
    static const char kZeroUnit[2] = {0, 0};
    if (type == regtype::kMultiText) {
        if (bytes < 4) return 0;
        while (unitAt(data.Length() / 2 - 1) != 0 || unitAt(data.Length() / 2 - 2) != 0) {
            r = data.Append(kZeroUnit, 2);
            if (r < 0) return r;
        }
        return 0;
    }
    if (bytes >= 2 && unitAt(bytes / 2 - 1) != 0) return data.Append(kZeroUnit, 2);
    return 0;
}

}  // namespace

struct RegKeyOpenState {
    std::atomic<KeyHandle> roots[kRootCount] = {};
    KeyHandle read = 0;
    KeyHandle write = 0;
    std::uint32_t handles = 0;  // 0 nothing, 1 read, 2 write, 3 both

    ~RegKeyOpenState() {
        if (handles & 1) registry::CloseKey(read);
        if (handles & 2) registry::CloseKey(write);
        ReleaseRoots();
    }
    void ReleaseRoots() noexcept {
        for (auto& slot : roots) {
            KeyHandle handle = slot.exchange(0);
            if (handle != 0) registry::CloseKey(handle);
        }
    }
};

ResultCode DescribeRegistryRoot(RegistryRoot root, WideString& out) noexcept {
    if (root != regroot::kLocalMachine && root != regroot::kCurrentUser) return rc::kInvalidParameter;
    return registry::DescribeRoot(root == regroot::kLocalMachine, out);
}

bool IsWow64System() noexcept {
    static std::atomic<int> answer{0};  // 0 not yet asked, 1 yes, 2 no
    int seen = answer.load(std::memory_order_acquire);
    if (seen == 0) {
        const ProcessorClass processor = GetProcessorClass();
        seen = (processor == ProcessorClass::X64 || processor == ProcessorClass::Itanium) ? 1 : 2;
        answer.store(seen, std::memory_order_release);
    }
    return seen == 1;
}

RegKey::RegKey(RegistryRoot root) noexcept : root_(root) {}

RegKey::RegKey(RegKey& parent) noexcept : root_(0), parent_(&parent), view_(parent.view_) {}

RegKey::~RegKey() { delete state_; }

void RegKey::SetView(RegistryView view) noexcept {
    if (view == view_) return;
    QOR_CHECK(state_ == nullptr || state_->handles == 0);
    QOR_CHECK(parent_ == nullptr || parent_->view_ == view);
    QOR_CHECK(view == RegistryView::Default || IsWow64System());
    view_ = view;
}

std::uint32_t RegKey::ViewFlag() const noexcept {
    if (view_ == RegistryView::Registry32) return registry::kWow64Key32;
    if (view_ == RegistryView::Registry64) return registry::kWow64Key64;
    return 0;
}

std::uint32_t RegKey::Access(Kind kind) const noexcept {
    return (kind == kRead ? registry::kKeyRead : registry::kKeyAllAccess) | ViewFlag();
}

ResultCode RegKey::EnsureState() noexcept {
    if (state_ != nullptr) return 0;
    state_ = new (std::nothrow) RegKeyOpenState;
    return state_ != nullptr ? 0 : rc::kOutOfMemory;
}

void RegKey::StoreHandle(Kind kind, KeyHandle handle) noexcept {
    // A new handle replaces whatever the key had open.
    if (state_->handles & 1) registry::CloseKey(state_->read);
    if (state_->handles & 2) registry::CloseKey(state_->write);
    state_->read = kind == kRead ? handle : 0;
    state_->write = kind == kWrite ? handle : 0;
    state_->handles = kind;
}

ResultCode RegKey::RootHandle(KeyHandle& out) noexcept {
    const int index = RootIndex(root_);
    if (index < 0) {
        if (root_ == 0) return rc::kInvalidHandle;
        out = root_;  // an open native handle given by the caller
        return 0;
    }
    ResultCode r = EnsureState();
    if (r < 0) return r;
    auto& slot = state_->roots[index];
    out = slot.load(std::memory_order_acquire);
    if (out != 0) return 0;
    KeyHandle opened = 0;
    r = OpenRoot(static_cast<std::size_t>(index), registry::kKeyAllAccess | ViewFlag(), opened);
    if (r == rc::kAccessDenied) r = OpenRoot(static_cast<std::size_t>(index), registry::kKeyRead | ViewFlag(), opened);
    if (r < 0) return r;
    // Published with one atomic step; a handle that loses a race for the slot
    // is closed again and the winner's is used.
    KeyHandle expected = 0;
    if (!slot.compare_exchange_strong(expected, opened, std::memory_order_acq_rel)) {
        registry::CloseKey(opened);
        out = expected;
        return 0;
    }
    out = opened;
    return 0;
}

ResultCode RegKey::ResolveHandle(Kind kind, KeyHandle& out) noexcept {
    if (state_ != nullptr && state_->handles != 0) {
        if (state_->handles & kind) {
            out = kind == kRead ? state_->read : state_->write;
            return 0;
        }
        // Only the other kind is open: open the same key again for this kind.
        const KeyHandle other = kind == kRead ? state_->write : state_->read;
        ResultCode r = registry::OpenKey(other, u"", 0, Access(kind), out);
        if (r < 0) return r;
        (kind == kRead ? state_->read : state_->write) = out;
        state_->handles = 3;
        return 0;
    }
    return BaseHandle(kind, out);
}

ResultCode RegKey::BaseHandle(Kind kind, KeyHandle& out) noexcept {
    if (parent_ != nullptr) return parent_->ResolveHandle(kind, out);
    return RootHandle(out);
}

ResultCode RegKey::OpenBelowBase(Kind kind, const WideChar* path, std::size_t length) noexcept {
    length = CountedLength(path, length);
    ResultCode r = EnsureState();
    KeyHandle base = 0;
    if (r < 0) return r;
    r = BaseHandle(kind, base);
    if (r < 0) return r;
    KeyHandle opened = 0;
    r = kind == kRead ? registry::OpenKey(base, path ? path : u"", length, Access(kind), opened)
                      : registry::CreateKey(base, path ? path : u"", length, Access(kind), opened);
    if (r < 0) return r;
    StoreHandle(kind, opened);
    return 0;
}

ResultCode RegKey::Open(const WideChar* path, std::size_t length) noexcept {
    const ResultCode r = OpenBelowBase(kRead, path, length);
    return IsNotFound(r) ? rc::kNotFound : r;
}

ResultCode RegKey::Create(const WideChar* path, std::size_t length) noexcept {
    return OpenBelowBase(kWrite, path, length);
}

ResultCode RegKey::OpenOrCreate(const WideChar* path, std::size_t length) noexcept {
    length = CountedLength(path, length);
    if (Open(path, length) >= 0) return 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (path[i] == u'\\') return CreatePath(path, length);
    }
    return Create(path, length);
}

ResultCode RegKey::CreatePath(const WideChar* path, std::size_t length) noexcept {
    WideString whole;
    ResultCode r = whole.Assign(path, length);
    if (r < 0) return r;
    CollapseWow64Nodes(whole);
    const WideChar* text = whole.Text();
    length = whole.Length();

    KeyHandle readBase = 0;
    KeyHandle writeBase = 0;
    r = BaseHandle(kRead, readBase);
    if (r < 0) return r;
    r = BaseHandle(kWrite, writeBase);
    if (r < 0) return r;

    std::size_t firstMissing = kToTerminator;  // where the first missing component starts
    std::size_t componentStart = 0;
    for (std::size_t end = 0; end <= length; ++end) {
        if (end < length && text[end] != u'\\') continue;
        KeyHandle key = 0;
        if (firstMissing == kToTerminator) {
            if (registry::OpenKey(readBase, text, end, Access(kRead), key) >= 0) {
                registry::CloseKey(key);
                componentStart = end + 1;
                continue;
            }
            firstMissing = componentStart;
        }
        r = registry::CreateKey(writeBase, text, end, Access(kWrite), key);
        if (r < 0) {
            // Remove what this call created; keys that existed stay.
            const std::size_t parentLength = firstMissing == 0 ? 0 : firstMissing - 1;
            const WideChar* name = text + firstMissing;
            std::size_t nameLength = 0;
            while (firstMissing + nameLength < length && name[nameLength] != u'\\') ++nameLength;
            KeyHandle parent = 0;
            if (registry::OpenKey(writeBase, text, parentLength, Access(kWrite), parent) >= 0) {
                DeleteTree(parent, name, nameLength, ViewFlag());
                registry::CloseKey(parent);
            }
            return r;
        }
        registry::CloseKey(key);
    }
    return Open(text, length);
}

void RegKey::Close() noexcept {
    if (state_ == nullptr) return;
    if (state_->handles & 1) registry::CloseKey(state_->read);
    if (state_->handles & 2) registry::CloseKey(state_->write);
    state_->read = state_->write = 0;
    state_->handles = 0;
}

RegistryRoot RegKey::OpenHandle() const noexcept {
    if (state_ == nullptr) return 0;
    if (state_->handles & kRead) return state_->read;
    if (state_->handles & kWrite) return state_->write;
    return 0;
}

void RegKey::ReleaseRootHandles() noexcept {
    if (state_ != nullptr) state_->ReleaseRoots();
}

ResultCode RegKey::ReadValue(const WideChar* name, std::size_t length, std::uint32_t& type, ByteString& data) noexcept {
    length = CountedLength(name, length);
    KeyHandle key = 0;
    ResultCode r = ResolveHandle(kRead, key);
    if (r < 0) return r;
    r = registry::QueryValue(key, name ? name : u"", length, type, data);
    if (r < 0) return r;
    return NormaliseTextData(type, data);
}

ResultCode RegKey::ReadUInt32(const WideChar* name, std::uint32_t& value, std::size_t length) noexcept {
    std::uint32_t type = 0;
    ByteString data;
    ResultCode r = ReadValue(name, length, type, data);
    if (r < 0) return r;
    if (data.Length() != 4) return rc::kWrongValueSize;
    const auto* b = reinterpret_cast<const unsigned char*>(data.Text());
    if (type == regtype::kDword) {
        value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    } else if (type == regtype::kDwordBigEndian) {
        value = b[3] | (b[2] << 8) | (b[1] << 16) | (static_cast<std::uint32_t>(b[0]) << 24);
    } else {
        value = 0;
    }
    return 0;
}

ResultCode RegKey::ReadText(const WideChar* name, WideString& out, std::size_t length) noexcept {
    std::uint32_t type = 0;
    ByteString data;
    ResultCode r = ReadValue(name, length, type, data);
    if (r < 0) return r;
    if (type != regtype::kText && type != regtype::kExpandText) return rc::kWrongValueType;
    const std::size_t units = data.Length() / 2;
    if (units <= 1) {
        out.Release();
        return 0;
    }
    WideChar* buffer = nullptr;
    r = out.GetWritableBuffer(units - 1, &buffer);
    if (r < 0) return r;
    std::memcpy(buffer, data.Text(), (units - 1) * 2);
    return 0;
}

ResultCode RegKey::WriteValue(const WideChar* name, std::uint32_t type, const void* data, std::uint32_t size) noexcept {
    KeyHandle key = 0;
    ResultCode r = EnsureState();
    if (r < 0) return r;
    r = ResolveHandle(kWrite, key);
    if (r < 0) return r;
    const std::size_t length = CountedLength(name, kToTerminator);
    return registry::SetValue(key, name ? name : u"", length, type, size ? data : nullptr, size);
}

ResultCode RegKey::WriteText(const WideChar* name, const WideChar* text, std::size_t textLength) noexcept {
    if (text == nullptr) text = u"";
    if (textLength == kToTerminator) textLength = TextLength(text);
    // The text and its terminator, which the value holds as stored.
    WideString copy;
    ResultCode r = copy.Assign(text, textLength);
    if (r < 0) return r;
    const std::uint64_t bytes = 2ull * textLength + 2;
    if (bytes > 0xFFFFFFFFull) return rc::kInvalidParameter;
    return WriteValue(name, regtype::kText, copy.Text(), static_cast<std::uint32_t>(bytes));
}

ResultCode RegKey::DeleteSubkey(const WideChar* name, std::size_t length) noexcept {
    length = CountedLength(name, length);
    KeyHandle key = 0;
    ResultCode r = EnsureState();
    if (r < 0) return r;
    r = ResolveHandle(kWrite, key);
    if (r < 0) return r;
    return DeleteTree(key, name ? name : u"", length, ViewFlag());
}

}  // namespace qor
