// Paths on Windows: NT forms, the real drive map, short names and module paths.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "TestFiles.h"
#include "runtime/paths/Paths.h"

namespace qor {
namespace {

std::u16string Str(const WideString& s) { return std::u16string(s.Text(), s.Length()); }
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

std::u16string NtPath(const std::u16string& path, ResultCode* result = nullptr) {
    SystemPath out;
    const ResultCode r = ToNtPath(path.c_str(), out);
    if (result != nullptr) *result = r;
    return std::u16string(out.Text(), out.Length());
}

std::u16string Upper(std::u16string s) {
    for (auto& c : s) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    }
    return s;
}

class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::u16string& path) {
        GetCurrentDirectoryW(MAX_PATH, saved_);
        EXPECT_TRUE(SetCurrentDirectoryW(W(path)));
    }
    ~CurrentDirectory() { SetCurrentDirectoryW(saved_); }

private:
    wchar_t saved_[MAX_PATH];
};

TEST(WinPaths, NtPathsPassThrough) {
    EXPECT_EQ(NtPath(u"\\??\\C:\\x"), u"\\??\\C:\\x");
    EXPECT_EQ(NtPath(u"\\Device\\HarddiskVolume1\\x"), u"\\Device\\HarddiskVolume1\\x");
    // Four characters are no NT path: \??\ is taken as a rooted path.
    ResultCode r = 0;
    const std::u16string alone = NtPath(u"\\??\\", &r);
    EXPECT_NE(alone, u"\\??\\");
}

TEST(WinPaths, DriveRootedAndRelativePaths) {
    test::TempDir dir;
    CurrentDirectory cwd(dir.Path());
    const std::u16string drive = dir.Path().substr(0, 2);
    EXPECT_EQ(NtPath(u"C:\\a\\b"), u"\\??\\C:\\a\\b");
    EXPECT_EQ(NtPath(u"C:/a/./c/../b"), u"\\??\\C:\\a\\b");
    EXPECT_EQ(NtPath(u"/dir/file"), u"\\??\\" + drive + u"\\dir\\file");
    EXPECT_EQ(NtPath(u"\\dir"), u"\\??\\" + drive + u"\\dir");
    EXPECT_EQ(Upper(NtPath(u"file.txt")), Upper(u"\\??\\" + dir.Path() + u"\\file.txt"));
    EXPECT_EQ(Upper(NtPath(u"sub\\..\\file.txt")), Upper(u"\\??\\" + dir.Path() + u"\\file.txt"));
}

// Drive paths longer than the full-path step's first buffer of 260
// characters: the step must ask again with the size the system reports. An NT
// form beyond a counted string's reach is refused, not cut.
TEST(WinPaths, LongDrivePaths) {
    struct Case {
        std::size_t length;
        ResultCode ntResult;
    };
    // The NT form is the path with \??\ in front.
    const std::size_t longest = kMaxCountedPathUnits - 4;
    const Case cases[] = {{300, 0}, {longest, 0}, {longest + 1, rc::kInvalidName}, {33000, rc::kInvalidName}};
    for (const Case& c : cases) {
        std::u16string path = u"C:";
        while (path.size() < c.length) path += u"\\segment";
        path.resize(c.length);
        WideString full;
        EXPECT_EQ(GetFullPath(path.c_str(), full), 0) << c.length;
        EXPECT_EQ(full.Length(), path.size()) << c.length;
        EXPECT_TRUE(Str(full) == path) << c.length;
        ResultCode r = -1;
        const std::u16string nt = NtPath(path, &r);
        EXPECT_EQ(r, c.ntResult) << c.length;
        const std::u16string expected = c.ntResult == 0 ? u"\\??\\" + path : u"";
        EXPECT_EQ(nt.size(), expected.size()) << c.length;
        EXPECT_TRUE(nt == expected) << c.length;
    }
}

TEST(WinPaths, UncPaths) {
    EXPECT_EQ(NtPath(u"\\\\server\\share\\f"), u"\\??\\UNC\\server\\share\\f");
    std::u16string longUnc = u"\\\\server\\share";
    while (longUnc.size() < 300) longUnc += u"\\segment";
    EXPECT_EQ(NtPath(longUnc), u"\\??\\UNC\\" + longUnc.substr(2));
    EXPECT_EQ(NtPath(u"\\\\?\\C:\\x"), u"\\??\\C:\\x");
}

TEST(WinPaths, TheDeviceMapPutsDriveCFirst) {
    DeviceMap map;
    ASSERT_EQ(BuildDeviceMap(map), 0);
    ASSERT_TRUE(map.built);
    ASSERT_GT(map.count, 0u);
    EXPECT_EQ(map.entries[0].letter, u'C');
    WideString drive;
    const DeviceMapEntry& c = map.entries[0];
    ASSERT_EQ(DeviceToDrive(map, c.target, c.targetLength, drive), 0);
    EXPECT_EQ(Str(drive), u"C:");
    const std::u16string inside = std::u16string(c.target) + u"\\windows\\x.dll";
    WideString dos;
    ASSERT_EQ(ToDosPath(map, inside.c_str(), inside.size(), dos), 0);
    EXPECT_EQ(Str(dos), u"C:\\windows\\x.dll");
}

TEST(WinPaths, CurrentDirectoryModuleAndImagePaths) {
    wchar_t expected[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, expected);
    WideString current;
    ASSERT_EQ(QueryCurrentDirectory(current), 0);
    EXPECT_EQ(Str(current), std::u16string(reinterpret_cast<const char16_t*>(expected)));

    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::u16string self(reinterpret_cast<const char16_t*>(exe));
    WideString module;
    ASSERT_EQ(GetModulePath(GetModuleHandleW(nullptr), module), 0);
    EXPECT_EQ(Upper(Str(module)), Upper(self));
    WideString directory;
    ASSERT_EQ(GetModuleDirectory(GetModuleHandleW(nullptr), directory), 0);
    EXPECT_EQ(Upper(Str(directory)), Upper(self.substr(0, self.rfind(u'\\'))));
    EXPECT_EQ(GetModulePath(reinterpret_cast<void*>(0x10), module), rc::kInvalidParameter);

    WideChar tiny[4];
    std::uint32_t needed = 0;
    EXPECT_EQ(GetProcessImagePath(GetCurrentProcessId(), tiny, 4, &needed), rc::kInsufficientBuffer);
    ASSERT_GT(needed, 4u);
    std::u16string image(needed, u'\0');
    ASSERT_EQ(GetProcessImagePath(GetCurrentProcessId(), &image[0], needed, &needed), 0);
    EXPECT_EQ(Upper(image.c_str()), Upper(self));
}

}  // namespace
}  // namespace qor
