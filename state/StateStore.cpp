#include "state/StateStore.h"

#include <cstring>

#include "runtime/errors/QorException.h"
#include "runtime/streams/FileStream.h"
#include "runtime/streams/Stream.h"
#include "runtime/strings/Compare.h"
#include "runtime/trace/Trace.h"
#include "state/StateFileIo.h"

namespace qor {
namespace {

const WideChar* OrEmpty(const WideChar* text) noexcept { return text ? text : WideString::EmptyText(); }

void PutLe16(unsigned char* out, std::uint16_t v) noexcept {
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
}
void PutLe64(unsigned char* out, std::uint64_t v) noexcept {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

// ---- RegularMessageRow -------------------------------------------------

ResultCode RegularMessageRow::Assign(std::int32_t type, const WideChar* componentText, const WideChar* appIdText,
                                     const WideChar* versionText, std::int32_t hasExpired,
                                     std::uint8_t expired) noexcept {
    ResultCode r = components.Assign(OrEmpty(componentText));
    if (r < 0) return r;
    r = applicationId.Assign(OrEmpty(appIdText));
    if (r < 0) return r;
    r = productVersion.Assign(OrEmpty(versionText));
    if (r < 0) return r;
    licenseType = type;
    hasLicenseExpired = hasExpired;
    // The callers pass the host's flag byte; the row and the file carry 0 or
    // 1, so that a row read back from the file equals the one recorded.
    licenseExpired = expired != 0 ? 1 : 0;
    return 0;
}

ResultCode RegularMessageRow::Assign(const RegularMessageRow& other) noexcept {
    if (this == &other) return 0;
    ResultCode r = components.Assign(other.components);
    if (r < 0) return r;
    r = applicationId.Assign(other.applicationId);
    if (r < 0) return r;
    r = productVersion.Assign(other.productVersion);
    if (r < 0) return r;
    licenseType = other.licenseType;
    hasLicenseExpired = other.hasLicenseExpired;
    licenseExpired = other.licenseExpired;
    return 0;
}

bool RegularMessageRow::operator==(const RegularMessageRow& other) const noexcept {
    return licenseType == other.licenseType && hasLicenseExpired == other.hasLicenseExpired &&
           licenseExpired == other.licenseExpired && components == other.components &&
           applicationId == other.applicationId && productVersion == other.productVersion;
}

int CompareTextBytes(const WideString& a, const WideString& b) noexcept {
    return CompareOrdinal(a.Text(), a.Length(), b.Text(), b.Length());
}

bool RegularMessageOrder::operator()(const RegularMessageRow& a, const RegularMessageRow& b) const noexcept {
    if (a.licenseType != b.licenseType) return a.licenseType < b.licenseType;
    int c = CompareTextBytes(a.components, b.components);
    if (c != 0) return c < 0;
    c = CompareTextBytes(a.applicationId, b.applicationId);
    if (c != 0) return c < 0;
    c = CompareTextBytes(a.productVersion, b.productVersion);
    if (c != 0) return c < 0;
    // Tie-break: keeps rows that differ only in the expiry pair apart but
    // adjacent, so that equality of all six fields is the row's identity.
    if (a.hasLicenseExpired != b.hasLicenseExpired) return a.hasLicenseExpired < b.hasLicenseExpired;
    return a.licenseExpired < b.licenseExpired;
}

// ---- The store ---------------------------------------------------------

StateStore::StateStore() noexcept : fileTimes_(&FileSystemStateFileTimes()) {}

void StateStore::SetFileTimes(StateFileTimes* times) noexcept {
    fileTimes_ = times != nullptr ? times : &FileSystemStateFileTimes();
    timeStep_ = 1;
}

// ---- Map operations ----------------------------------------------------

ResultCode StateStore::MergeRegularMessage(const RegularMessageRow& row, std::int32_t count) noexcept {
    return CatchResult([&]() -> ResultCode {
        auto found = regularMessages_.find(row);
        if (found != regularMessages_.end()) {
            // 32-bit count, wrapping like the stored value does.
            found->second = static_cast<std::int32_t>(static_cast<std::uint32_t>(found->second) +
                                                      static_cast<std::uint32_t>(count));
            return 0;
        }
        RegularMessageRow copy;
        ResultCode r = copy.Assign(row);
        if (r < 0) return r;
        regularMessages_.emplace(std::move(copy), count);
        return 0;
    });
}

ResultCode StateStore::AddUiAction(std::int64_t epoch, std::int16_t actionId) noexcept {
    if (uiDelay_ < 0) return rc::kUiReportingOff;
    return CatchResult([&]() -> ResultCode {
        uiActions_[epoch] = actionId;
        return 0;
    });
}

ResultCode StateStore::PeekFirstRegularMessage(RegularMessageRow& row, std::int32_t& elementCount) const noexcept {
    if (regularMessages_.empty()) return rc::kObjectNotFound;
    const auto& first = *regularMessages_.begin();
    ResultCode r = row.Assign(first.first);
    if (r < 0) return r;
    elementCount = first.second;
    return 0;
}

ResultCode StateStore::RemoveFirstRegularMessage() noexcept {
    if (regularMessages_.empty()) return rc::kObjectNotFound;
    regularMessages_.erase(regularMessages_.begin());
    return 0;
}

void StateStore::SetDelay(std::int64_t value) noexcept { delay_ = value >= kOneHour ? value : kOneHour; }

void StateStore::SetUiDelay(std::int64_t value) noexcept {
    if (value > kTenDays) {
        ClearUiActions();
        uiDelay_ = -1;
        // While loading, the file is open for reading without write sharing:
        // the save could not open it, so it is not attempted.
        if (!loading_) (void)SaveStateFile();
        return;
    }
    uiDelay_ = value >= kOneHour ? value : kOneHour;
}

ResultCode StateStore::SerializeUiActions(Stream& stream) const noexcept {
    unsigned char head[2];
    PutLe16(head, static_cast<std::uint16_t>(uiActions_.size() & 0xFFFFu));
    ResultCode r = stream.Write(head, sizeof head, nullptr);
    if (r < 0) return r;
    for (const auto& action : uiActions_) {
        unsigned char item[10];
        PutLe16(item, static_cast<std::uint16_t>(action.second));
        PutLe64(item + 2, static_cast<std::uint64_t>(action.first / 10000));
        r = stream.Write(item, sizeof item, nullptr);
        if (r < 0) return r;
    }
    return 0;
}

// ---- Change detection and recording -------------------------------------

ResultCode StateStore::ContentMatchesLastWrite(bool& matches) noexcept {
    matches = false;
    if (!hasLastWritten_) return 0;
    FileStream file;
    // When the file cannot be read here, it counts as changed: the reload
    // that follows reports the fault.
    if (OpenStateFileForComparison(file, path_) < 0) return 0;
    std::uint64_t size = 0;
    if (file.GetSize(&size) < 0 || size != lastWritten_.Length()) return 0;
    const char* expected = lastWritten_.Text();
    char block[4096];
    std::uint64_t offset = 0;
    while (offset < size) {
        const std::uint64_t left = size - offset;
        const std::uint32_t want = left < sizeof block ? static_cast<std::uint32_t>(left)
                                                       : static_cast<std::uint32_t>(sizeof block);
        std::uint32_t got = 0;
        ResultCode r = file.ReadAt(offset, block, want, &got);
        if (r < 0 || got == 0) return 0;
        if (std::memcmp(block, expected + offset, got) != 0) return 0;
        offset += got;
    }
    matches = true;
    return 0;
}

ResultCode StateStore::HasStateFileChanged(bool& changed) noexcept {
    changed = true;
    std::uint64_t writeTime = 0;
    ResultCode r = fileTimes_->Read(path_, writeTime);
    if (r < 0) return r;
    if (writeTime != recordedWriteTime_) return 0;
    bool matches = false;
    r = ContentMatchesLastWrite(matches);
    if (r < 0) return r;
    changed = !matches;
    return 0;
}

ResultCode StateStore::ReloadIfChanged() noexcept {
    bool changed = true;
    ResultCode r = HasStateFileChanged(changed);
    if (r < 0) return r;
    if (!changed) return 0;
    QOR_TRACE(u"reload state file changed by another process path=\"%s\"", path_.Text());
    ClearRegularMessages();
    ClearUiActions();
    // The schedule values are kept: what the file lacks stays as it is.
    r = LoadStateFile(path_.Text());
    return r < 0 ? r : 0;
}

ResultCode StateStore::RecordRegularMessage(const RegularMessageRow& row) noexcept {
    ResultCode r = ReloadIfChanged();
    if (r < 0) return r;
    r = MergeRegularMessage(row, 1);
    if (r < 0) return r;
    return SaveStateFile();
}

ResultCode StateStore::RecordRegularMessage(std::int32_t licenseType, const WideChar* components,
                                            const WideChar* applicationId, const WideChar* productVersion,
                                            std::int32_t hasLicenseExpired, std::uint8_t licenseExpired) noexcept {
    RegularMessageRow row;
    ResultCode r = row.Assign(licenseType, components, applicationId, productVersion, hasLicenseExpired,
                              licenseExpired);
    if (r < 0) return r;
    return RecordRegularMessage(row);
}

ResultCode StateStore::RecordUiAction(std::int64_t epoch, std::int16_t actionId) noexcept {
    if (uiDelay_ < 0) return rc::kUiReportingOff;
    ResultCode r = ReloadIfChanged();
    if (r < 0) return r;
    // The reloaded file may have switched UI actions off: nothing is added
    // and nothing written then.
    r = AddUiAction(epoch, actionId);
    if (r < 0 || r == rc::kUiReportingOff) return r;
    return SaveStateFile();
}

}  // namespace qor
