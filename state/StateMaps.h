// The two queues of the state record: the regular-message rows with their
// counts and the UI actions, each in the order the state file lists them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"
#include "state/HeapAllocator.h"

namespace qor {

// The key of one queued regular message. Two keys are the same row only when
// all six fields are equal.
struct RegularMessageRow {
    std::int32_t licenseType = 0;
    WideString components;
    WideString applicationId;
    WideString productVersion;
    std::int32_t hasLicenseExpired = 0;  // 1 when LICENSE_EXPIRED is written
    std::uint8_t licenseExpired = 0;     // 0 or 1

    // Copies the texts; null texts are empty; any non-zero licenceExpired
    // is stored as 1. Fails only for lack of memory.
    ResultCode Assign(std::int32_t licenseType, const WideChar* components, const WideChar* applicationId,
                      const WideChar* productVersion, std::int32_t hasLicenseExpired,
                      std::uint8_t licenseExpired) noexcept;
    ResultCode Assign(const RegularMessageRow& other) noexcept;
    // The row of a default-constructed one; the texts keep their storage.
    void Clear() noexcept;

    bool operator==(const RegularMessageRow& other) const noexcept;
    bool operator!=(const RegularMessageRow& other) const noexcept { return !(*this == other); }
};

// Compares the byte images of two UTF-16 little-endian texts (unsigned bytes
// over the shorter length; then the shorter text first): -1, 0 or 1.
int CompareTextBytes(const WideString& a, const WideString& b) noexcept;

// Order of the row map: licence type (signed), then components, application
// id and product version as UTF-16LE byte images. Rows that differ only in
// the licence-expired pair sort next to each other, ordered by that pair.
struct RegularMessageOrder {
    bool operator()(const RegularMessageRow& a, const RegularMessageRow& b) const noexcept;
};

using RegularMessageMap = std::map<RegularMessageRow, std::int32_t, RegularMessageOrder,
                                   HeapAllocator<std::pair<const RegularMessageRow, std::int32_t>>>;
// EPOCH (100 ns since 1970 UTC) to ACTION_ID, ascending EPOCH.
using UiActionMap = std::map<std::int64_t, std::int16_t, std::less<std::int64_t>,
                             HeapAllocator<std::pair<const std::int64_t, std::int16_t>>>;

}  // namespace qor
