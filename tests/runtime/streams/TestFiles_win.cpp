#include <windows.h>

#include <stdexcept>

#include "TestFiles.h"

namespace qor::test {
namespace {

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

void RemoveTree(const std::u16string& path) {
    WIN32_FIND_DATAW data;
    const std::u16string pattern = path + u"\\*";
    HANDLE find = FindFirstFileW(W(pattern), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::u16string name(reinterpret_cast<const char16_t*>(data.cFileName));
            if (name == u"." || name == u"..") continue;
            const std::u16string child = path + u"\\" + name;
            SetFileAttributesW(W(child), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                DeleteFileW(W(child));
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(W(path));
}

}  // namespace

TempDir::TempDir() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static unsigned counter = 0;
    for (;;) {
        wchar_t name[MAX_PATH + 64];
        wsprintfW(name, L"%sqor-files-%lu-%u", base, GetCurrentProcessId(), ++counter);
        if (CreateDirectoryW(name, nullptr)) {
            path_ = reinterpret_cast<const char16_t*>(name);
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("CreateDirectoryW");
    }
}

TempDir::~TempDir() { RemoveTree(path_); }

std::u16string TempDir::Join(const std::u16string& name) const { return path_ + u"\\" + name; }

char16_t Separator() { return u'\\'; }

void WriteFile(const std::u16string& path, const std::string& content) {
    HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW");
    DWORD written = 0;
    ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(h);
}

bool Exists(const std::u16string& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

void MakeDirectory(const std::u16string& path) { CreateDirectoryW(W(path), nullptr); }

std::size_t CountOpenHandles() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return count;
    // Wine answers 0: count the handle values that the process table knows.
    std::size_t n = 0;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++n;
    }
    return n;
}

std::size_t CountMappings() {
    std::size_t n = 0;
    MEMORY_BASIC_INFORMATION info;
    const char* address = nullptr;
    while (VirtualQuery(address, &info, sizeof(info)) == sizeof(info)) {
        if (info.State == MEM_COMMIT && info.Type == MEM_MAPPED && info.BaseAddress == info.AllocationBase) ++n;
        address = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        if (address < static_cast<const char*>(info.BaseAddress)) break;
    }
    return n;
}

}  // namespace qor::test
