#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "TestFiles.h"

namespace qor::test {
namespace {

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out.push_back(static_cast<char>(c));  // the tests use ASCII names
    return out;
}

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

}  // namespace

TempDir::TempDir() {
    char pattern[] = "/tmp/qor-files-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = Widen(pattern);
}

TempDir::~TempDir() {
    const std::string path = Narrow(path_);
    // Restore rights the tests took away, so that everything can be removed.
    nftw(
        path.c_str(),
        [](const char* p, const struct stat* s, int, struct FTW*) {
            chmod(p, S_ISDIR(s->st_mode) ? 0700 : 0600);
            return 0;
        },
        16, FTW_PHYS);
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::u16string TempDir::Join(const std::u16string& name) const { return path_ + u"/" + name; }

char16_t Separator() { return u'/'; }

void WriteFile(const std::u16string& path, const std::string& content) {
    std::ofstream out(Narrow(path), std::ios::binary);
    out << content;
}

bool Exists(const std::u16string& path) {
    struct stat info;
    return lstat(Narrow(path).c_str(), &info) == 0;
}

void MakeDirectory(const std::u16string& path) { mkdir(Narrow(path).c_str(), 0700); }

std::size_t CountOpenHandles() {
    std::size_t n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
    return n;
}

std::size_t CountMappings() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::size_t n = 0;
    while (std::getline(maps, line)) {
        if (line.find("qor-files-") != std::string::npos) ++n;
    }
    return n;
}

}  // namespace qor::test
