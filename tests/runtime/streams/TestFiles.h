// Scratch directories and files for the file-layer tests, made with the
// platform's own calls so that the code under test is not its own witness.
#pragma once

#include <cstddef>
#include <string>

#include "runtime/strings/WideString.h"

namespace qor::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::u16string& Path() const { return path_; }
    // The directory, the platform's separator, and `name`.
    std::u16string Join(const std::u16string& name) const;

private:
    std::u16string path_;
};

char16_t Separator();
void WriteFile(const std::u16string& path, const std::string& content);
bool Exists(const std::u16string& path);
void MakeDirectory(const std::u16string& path);
// Open handles (Windows) or descriptors (POSIX) of this process.
std::size_t CountOpenHandles();
// Mapped views of files (Windows: private mapped regions found by walking the
// address space; POSIX: lines of /proc/self/maps).
std::size_t CountMappings();

}  // namespace qor::test
