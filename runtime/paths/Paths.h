// Paths: conversion of the caller's paths to the system's own form, drive maps
// for the way back, the current directory, and module and process image paths.
// The long form of short (8.3) names needs directory listings: ToLongPath in
// runtime/streams/LongPath.h.
//
// On Windows the system form is the NT path (\??\C:\dir\file, \Device\...).
// On POSIX systems it is the absolute path: a relative path is completed
// against the current directory and nothing else changes; there are no drive
// maps (BuildDeviceMap answers rc::kNotAvailable) and no short names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/base/ScopedGeneric.h"
#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// A path in the system's own form, owned by this object. On Windows the buffer
// is the counted string the system allocated (released with
// RtlFreeUnicodeString); on POSIX systems a process-heap block. The text is
// always terminated.
class SystemPath {
public:
    const WideChar* Text() const noexcept { return buffer_.IsValid() ? buffer_.Get() : u""; }
    // In code units, without the terminator.
    std::size_t Length() const noexcept { return length_; }
    std::size_t CapacityUnits() const noexcept { return capacity_; }
    bool IsEmpty() const noexcept { return !buffer_.IsValid(); }
    WideChar* Buffer() noexcept { return buffer_.Get(); }

    void Release() noexcept {
        buffer_.Reset();
        length_ = capacity_ = 0;
    }
    // Takes over a buffer allocated the way Release frees it.
    void Adopt(WideChar* buffer, std::size_t length, std::size_t capacity) noexcept {
        buffer_.Reset(buffer);
        length_ = length;
        capacity_ = capacity;
    }

private:
    // Freeing the buffer is the platform half's.
    struct BufferTraits {
        static WideChar* InvalidValue() noexcept { return nullptr; }
        static ResultCode Free(WideChar* buffer) noexcept;
    };
    ScopedGeneric<WideChar*, BufferTraits> buffer_;
    std::size_t length_ = 0;
    std::size_t capacity_ = 0;
};

// How a path is written, judged by its first characters.
enum class PathForm {
    NtPath,     // \??\x (longer than 4) or \Device\x (longer than 8), exact case
    Rooted,     // one separator not followed by a second one
    UncOrLong,  // two backslashes: \\server\share, \\?\C:\x
    Drive,      // a character and ":"
    Relative,   // anything else
};

PathForm ClassifyPath(const WideChar* path) noexcept;
bool IsPathSeparator(WideChar c) noexcept;
// 3 for "X:" plus a separator, 2 for "X:" otherwise, the end of \\server\share
// for two leading separators, 1 for one leading separator, else 0.
std::size_t PathRootLength(const WideChar* path, std::size_t length) noexcept;

// The most units a counted string holds beside its terminator (0xFFFE bytes).
constexpr std::size_t kMaxCountedPathUnits = 0xFFFE / 2 - 1;

// Converts a terminated path into the system's form; one whose system form
// would not fit a counted string gives rc::kInvalidName. On failure `out` is
// left untouched.
ResultCode ToNtPath(const WideChar* path, SystemPath& out) noexcept;
// The NT form of a UNC path, \\server\share\x as \??\UNC\server\share\x, for
// long paths the system's own conversion refuses. A path without two leading
// backslashes gives rc::kInvalidParameter; one whose NT form does not fit a
// counted string gives rc::kInvalidName. On failure `out` is left untouched.
ResultCode UncToNtPath(const WideChar* path, std::size_t length, WideString& out) noexcept;

// The drive letters and the device paths their links point to.
constexpr std::size_t kDeviceTargetUnits = 260;  // 259 characters and the terminator
struct DeviceMapEntry {
    WideChar letter;
    WideChar target[kDeviceTargetUnits];
    std::uint32_t targetLength;  // the target's full length, even when cut
};
struct DeviceMap {
    bool built = false;
    std::uint32_t count = 0;
    DeviceMapEntry entries[26];
};

// Fills the map from the current process's drive map.
ResultCode BuildDeviceMap(DeviceMap& map) noexcept;
// The building steps after the system query, in the order BuildDeviceMap uses
// them: append one drive (a per-logon network target is shortened to
// \Device\LanmanRedirector\server\share), then mark the map built with drive C
// moved to the front.
void AddDeviceMapEntry(DeviceMap& map, WideChar letter, const WideChar* target, std::size_t length) noexcept;
void FinishDeviceMap(DeviceMap& map) noexcept;

// An NT device path back to drive-letter or UNC form.
ResultCode ToDosPath(const DeviceMap& map, const WideChar* ntPath, std::size_t length, WideString& out) noexcept;
// "X:" of the drive whose target equals the device path exactly;
// rc::kPathNotFound when none does.
ResultCode DeviceToDrive(const DeviceMap& map, const WideChar* device, std::size_t length, WideString& out) noexcept;

ResultCode QueryCurrentDirectory(WideString& out) noexcept;

// The full path of a module loaded in this process (given by an address inside
// it on POSIX systems, by its base address on Windows), and its directory part.
ResultCode GetModulePath(const void* module, WideString& out) noexcept;
ResultCode GetModuleDirectory(const void* module, WideString& out) noexcept;
// Removes trailing separators, then the last component and the separators
// before it; a bare root remains.
void TrimToDirectory(WideString& path) noexcept;

// The absolute, normalised form of a path by the system's full-path rules
// (the current directory and drive complete a relative path; "." and ".."
// components are folded).
ResultCode GetFullPath(const WideChar* path, WideString& out) noexcept;

// The executable path of a process. When `capacity` (in characters, the
// terminator included) is too small, rc::kInsufficientBuffer and the needed
// size in `needed`.
ResultCode GetProcessImagePath(std::uint32_t processId, WideChar* buffer, std::uint32_t capacity,
                               std::uint32_t* needed) noexcept;

}  // namespace qor
