// Path forms, root lengths and the drive map's lookups: no system call.
#include <gtest/gtest.h>

#include <string>

#include "runtime/paths/Paths.h"

namespace qor {
namespace {

std::u16string Str(const WideString& s) { return std::u16string(s.Text(), s.Length()); }

void Add(DeviceMap& map, char16_t letter, const std::u16string& target) {
    AddDeviceMapEntry(map, letter, target.c_str(), target.size());
}

TEST(PathForms, Classification) {
    struct Case {
        const char16_t* path;
        PathForm form;
    } cases[] = {
        {u"\\??\\C:\\x", PathForm::NtPath},
        {u"\\??\\", PathForm::Rooted},  // four characters are not an NT path
        {u"\\Device\\HarddiskVolume1\\x", PathForm::NtPath},
        {u"\\Device\\", PathForm::Rooted},
        {u"\\device\\x\\y", PathForm::Rooted},  // exact case only
        {u"\\dir\\file", PathForm::Rooted},
        {u"/dir/file", PathForm::Rooted},
        {u"\\\\server\\share\\f", PathForm::UncOrLong},
        {u"\\\\?\\C:\\x", PathForm::UncOrLong},
        {u"C:\\x", PathForm::Drive},
        {u"C:x", PathForm::Drive},
        {u"dir\\file", PathForm::Relative},
        {u"file.txt", PathForm::Relative},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyPath(c.path), c.form) << std::string(c.path, c.path + TextLength(c.path));
    }
}

TEST(PathForms, RootLength) {
    struct Case {
        const char16_t* path;
        std::size_t root;
    } cases[] = {
        {u"C:\\x", 3},
        {u"C:/x", 3},
        {u"C:x", 2},
        {u"C:", 2},
        {u"\\\\server\\share\\f", 14},
        {u"\\\\server\\share", 14},
        {u"\\\\server", 8},
        {u"\\dir", 1},
        {u"/usr/lib", 1},
        {u"dir\\f", 0},
        {u"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathRootLength(c.path, TextLength(c.path)), c.root)
            << std::string(c.path, c.path + TextLength(c.path));
    }
}

// The long-UNC fallback of ToNtPath; the system under test may convert such
// paths itself, so it is checked here on its own.
TEST(PathForms, UncToNtPath) {
    // Its NT form is 32,766 units, the most a counted string holds beside
    // its terminator.
    const std::u16string longest = u"\\\\s\\" + std::u16string(32756, u'x');
    struct Case {
        std::u16string path;
        ResultCode result;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"\\\\server\\share\\f", 0, u"\\??\\UNC\\server\\share\\f"},
        {u"\\\\", 0, u"\\??\\UNC\\"},
        {longest, 0, u"\\??\\UNC\\" + longest.substr(2)},
        {longest + u"y", rc::kInvalidName, u"kept"},
        {u"C:\\x", rc::kInvalidParameter, u"kept"},
        {u"\\x", rc::kInvalidParameter, u"kept"},
        {u"", rc::kInvalidParameter, u"kept"},
    };
    for (const Case& c : cases) {
        WideString out;
        ASSERT_GE(out.Assign(u"kept"), 0);
        EXPECT_EQ(UncToNtPath(c.path.c_str(), c.path.size(), out), c.result) << c.path.size();
        EXPECT_EQ(Str(out), c.expected) << c.path.size();
    }
}

TEST(DeviceMapOrder, DriveCComesFirst) {
    DeviceMap map;
    Add(map, u'A', u"\\Device\\Floppy0");
    Add(map, u'C', u"\\Device\\HarddiskVolume1");
    Add(map, u'D', u"\\Device\\CdRom0");
    FinishDeviceMap(map);
    ASSERT_TRUE(map.built);
    ASSERT_EQ(map.count, 3u);
    EXPECT_EQ(map.entries[0].letter, u'C');
    EXPECT_EQ(map.entries[1].letter, u'A');
    EXPECT_EQ(map.entries[2].letter, u'D');
}

TEST(DeviceMapOrder, PerLogonNetworkTargetsAreShortened) {
    DeviceMap map;
    Add(map, u'Z', u"\\Device\\LanmanRedirector\\;Z:0000000000012345\\srv\\share");
    FinishDeviceMap(map);
    EXPECT_EQ(std::u16string(map.entries[0].target), u"\\Device\\LanmanRedirector\\srv\\share");
    EXPECT_EQ(map.entries[0].targetLength, 34u);
}

class DosPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        Add(map, u'C', u"\\Device\\HarddiskVolume1");
        Add(map, u'Z', u"\\Device\\LanmanRedirector\\;Z:0000000000012345\\srv\\share");
        Add(map, u'E', u"\\Device\\HarddiskVolume10");
        FinishDeviceMap(map);
    }
    DeviceMap map;
};

TEST_F(DosPathTest, Conversions) {
    struct Case {
        std::u16string nt;
        ResultCode result;
        std::u16string dos;
    } cases[] = {
        {u"\\Device\\HarddiskVolume1\\Windows\\x.dll", 0, u"C:\\Windows\\x.dll"},
        {u"\\Device\\HarddiskVolume10\\x", 0, u"E:\\x"},  // volume 1 must not match volume 10
        {u"\\Device\\LanmanRedirector\\srv\\share\\f.txt", 0, u"Z:\\f.txt"},
        {u"\\Device\\LanmanRedirector\\;Y:0000000000012345\\srv2\\s\\f.txt", 0, u"\\\\srv2\\s\\f.txt"},
        {u"\\Device\\LanmanRedirector\\other\\s\\f", 0, u"\\\\other\\s\\f"},
        {u"\\Device\\HarddiskVolume9\\x", rc::kPathNotFound, u""},
        {u"\\Device\\HarddiskVolume1", rc::kPathNotFound, u""},  // no backslash after the target
        {u"", 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.nt.begin(), c.nt.end()));
        WideString out(u"stale");
        EXPECT_EQ(ToDosPath(map, c.nt.c_str(), c.nt.size(), out), c.result);
        EXPECT_EQ(Str(out), c.dos);
    }
}

TEST_F(DosPathTest, DeviceToDriveNeedsAnExactTarget) {
    WideString out;
    const std::u16string volume = u"\\Device\\HarddiskVolume10";
    EXPECT_EQ(DeviceToDrive(map, volume.c_str(), volume.size(), out), 0);
    EXPECT_EQ(Str(out), u"E:");
    const std::u16string longer = u"\\Device\\HarddiskVolume1\\x";
    EXPECT_EQ(DeviceToDrive(map, longer.c_str(), longer.size(), out), rc::kPathNotFound);
}

TEST(DosPath, AMapThatIsNotBuiltIsRefused) {
    DeviceMap map;
    WideString out;
    EXPECT_EQ(ToDosPath(map, u"\\Device\\X\\y", 11, out), rc::kNotPrepared);
    EXPECT_EQ(DeviceToDrive(map, u"\\Device\\X", 9, out), rc::kNotPrepared);
}

TEST(Directories, TrimToDirectory) {
    struct Case {
        const char16_t* path;
        const char16_t* directory;
    } cases[] = {
        {u"C:\\dir\\lib.dll", u"C:\\dir"},
        {u"C:\\lib.dll", u"C:\\"},
        {u"C:\\dir\\sub\\\\", u"C:\\dir"},
        {u"/usr/lib/x.so", u"/usr/lib"},
        {u"/x.so", u"/"},
        {u"\\\\srv\\share\\f", u"\\\\srv\\share"},
        {u"name", u""},
    };
    for (const Case& c : cases) {
        WideString s(c.path);
        TrimToDirectory(s);
        EXPECT_EQ(Str(s), std::u16string(c.directory)) << std::string(c.path, c.path + TextLength(c.path));
    }
}

}  // namespace
}  // namespace qor
