#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "TestFiles.h"
#include "state/StateFileLocation.h"

namespace qor {
namespace {

std::u16string Str(const WideString& s) { return std::u16string(s.Text(), s.Length()); }

TEST(LockName, DrivePathGivesTheGlobalObjectName) {
    WideString name;
    ASSERT_EQ(DeriveLockName(u"C:\\Data\\state file.xml", name), 0);
    EXPECT_EQ(Str(name), u"C__Data_state_file_xml");
    WideString object;
    ASSERT_EQ(LockObjectName(name, object), 0);
    EXPECT_EQ(Str(object), u"\\BaseNamedObjects\\Global\\C__Data_state_file_xml");
}

TEST(LockName, ShortNamesAndRelativePathsGiveTheSameName) {
    test::TempDir dir;
    wchar_t longDir[MAX_PATH];
    ASSERT_GT(GetLongPathNameW(reinterpret_cast<const wchar_t*>(dir.Path().c_str()), longDir, MAX_PATH), 0u);
    const std::u16string base(reinterpret_cast<const char16_t*>(longDir));
    const std::u16string folder = base + u"\\Shared Product Data";
    ASSERT_TRUE(CreateDirectoryW(reinterpret_cast<const wchar_t*>(folder.c_str()), nullptr));
    wchar_t shortFolder[MAX_PATH];
    ASSERT_GT(GetShortPathNameW(reinterpret_cast<const wchar_t*>(folder.c_str()), shortFolder, MAX_PATH), 0u);

    WideString fromLong, fromShort, fromRelative;
    ASSERT_EQ(DeriveLockName((folder + u"\\state.xml").c_str(), fromLong), 0);
    ASSERT_EQ(DeriveLockName((std::u16string(reinterpret_cast<const char16_t*>(shortFolder)) + u"\\state.xml").c_str(),
                             fromShort),
              0);
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(reinterpret_cast<const wchar_t*>(folder.c_str())));
    const ResultCode relative = DeriveLockName(u"state.xml", fromRelative);
    SetCurrentDirectoryW(saved);
    ASSERT_EQ(relative, 0);

    std::u16string expected = folder + u"\\state.xml";
    for (auto& c : expected) {
        if (c == u'\\' || c == u':' || c == u'.' || c == u' ') c = u'_';
    }
    EXPECT_EQ(Str(fromLong), expected);
    EXPECT_EQ(Str(fromShort), expected);
    EXPECT_EQ(Str(fromRelative), expected);
}

}  // namespace
}  // namespace qor
