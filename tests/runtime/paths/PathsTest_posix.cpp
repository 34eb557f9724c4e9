// Paths on POSIX systems.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "runtime/paths/Paths.h"

namespace qor {
namespace {

std::u16string Str(const WideString& s) { return std::u16string(s.Text(), s.Length()); }
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class WorkingDirectory {
public:
    explicit WorkingDirectory(const char* path) {
        getcwd(saved_, sizeof(saved_));
        EXPECT_EQ(chdir(path), 0);
    }
    ~WorkingDirectory() { chdir(saved_); }

private:
    char saved_[PATH_MAX];
};

TEST(PosixPaths, SystemPathsAreAbsolute) {
    WorkingDirectory cwd("/tmp");
    struct Case {
        const char16_t* path;
        const char16_t* system;
    } cases[] = {
        {u"/etc/hosts", u"/etc/hosts"},
        {u"state.xml", u"/tmp/state.xml"},
        {u"a/../b", u"/tmp/a/../b"},  // the system resolves ".." itself
    };
    for (const Case& c : cases) {
        SystemPath out;
        ASSERT_EQ(ToNtPath(c.path, out), 0);
        EXPECT_EQ(std::u16string(out.Text(), out.Length()), c.system);
    }
    SystemPath untouched;
    EXPECT_EQ(ToNtPath(u"", untouched), rc::kPathNotFound);
    EXPECT_TRUE(untouched.IsEmpty());
}

TEST(PosixPaths, FullPathsAreFolded) {
    WorkingDirectory cwd("/tmp");
    struct Case {
        const char16_t* path;
        const char16_t* full;
    } cases[] = {
        {u"a b.c/state file.xml", u"/tmp/a b.c/state file.xml"},
        {u"./x/../y//z", u"/tmp/y/z"},
        {u"/../..", u"/"},
        {u"/var/", u"/var/"},
    };
    for (const Case& c : cases) {
        WideString out;
        ASSERT_EQ(GetFullPath(c.path, out), 0);
        EXPECT_EQ(Str(out), c.full);
    }
}

TEST(PosixPaths, NoDriveMaps) {
    DeviceMap map;
    EXPECT_EQ(BuildDeviceMap(map), rc::kNotAvailable);
    EXPECT_FALSE(map.built);
}

TEST(PosixPaths, CurrentDirectory) {
    WorkingDirectory cwd("/tmp");
    WideString out;
    ASSERT_EQ(QueryCurrentDirectory(out), 0);
    char real[PATH_MAX];
    ASSERT_NE(realpath("/tmp", real), nullptr);
    EXPECT_EQ(Str(out), Widen(real));
}

TEST(PosixPaths, ModuleAndImagePaths) {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    const std::u16string self = Widen(std::string(exe, static_cast<std::size_t>(n)));

    WideString module;
    ASSERT_EQ(GetModulePath(reinterpret_cast<const void*>(&Str), module), 0);
    EXPECT_EQ(Str(module), self);
    WideString directory;
    ASSERT_EQ(GetModuleDirectory(reinterpret_cast<const void*>(&Str), directory), 0);
    EXPECT_EQ(Str(directory) + u"/test_paths", self);

    std::uint32_t needed = 0;
    WideChar tiny[4];
    EXPECT_EQ(GetProcessImagePath(static_cast<std::uint32_t>(getpid()), tiny, 4, &needed), rc::kInsufficientBuffer);
    EXPECT_EQ(needed, self.size() + 1);
    std::u16string buffer(needed, u'\0');
    ASSERT_EQ(GetProcessImagePath(static_cast<std::uint32_t>(getpid()), &buffer[0], needed, &needed), 0);
    EXPECT_EQ(buffer.c_str(), self);
}

}  // namespace
}  // namespace qor
