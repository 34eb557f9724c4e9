// The long form of short names on Windows, against names the system itself
// made short.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "TestFiles.h"
#include "runtime/streams/LongPath.h"

namespace qor {
namespace {

std::u16string Str(const WideString& s) { return std::u16string(s.Text(), s.Length()); }
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

std::u16string Upper(std::u16string s) {
    for (auto& c : s) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    }
    return s;
}

TEST(WinLongPath, ReplacesARealShortName) {
    test::TempDir dir;
    wchar_t longDir[MAX_PATH];
    ASSERT_GT(GetLongPathNameW(W(dir.Path()), longDir, MAX_PATH), 0u);
    const std::u16string base(reinterpret_cast<const char16_t*>(longDir));
    const std::u16string longName = base + u"\\Long Name Folder";
    ASSERT_TRUE(CreateDirectoryW(W(longName), nullptr));
    const std::u16string file = longName + u"\\Stored Case.Text";
    test::WriteFile(file, "x");
    wchar_t shortPath[MAX_PATH];
    ASSERT_GT(GetShortPathNameW(W(file), shortPath, MAX_PATH), 0u);
    const std::u16string shortText(reinterpret_cast<const char16_t*>(shortPath));
    ASSERT_NE(Upper(shortText), Upper(file)) << "the system keeps no short names here";

    WideString out;
    ASSERT_EQ(ToLongPath(shortText.c_str(), out), 0);
    EXPECT_EQ(Str(out), file);
    // A trailing backslash stays; a component of more than 8.3 is not looked up.
    ASSERT_EQ(ToLongPath((shortText.substr(0, shortText.rfind(u'\\')) + u"\\").c_str(), out), 0);
    EXPECT_EQ(Str(out), longName + u"\\");
    ASSERT_EQ(ToLongPath((base + u"\\Not There At All\\x.txt").c_str(), out), 0);
    EXPECT_EQ(Str(out), base + u"\\Not There At All\\x.txt");
    EXPECT_EQ(ToLongPath(u"", out), rc::kInvalidParameter);
}

}  // namespace
}  // namespace qor
