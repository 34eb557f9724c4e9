// The 32-bit and 64-bit views of a 64-bit system, checked with the reg
// tool's own view switches.
#include <gtest/gtest.h>

#include <string>

#include "runtime/registry/RegKey.h"
#include "runtime/registry/RegTool_win.h"
#include "runtime/startup/RuntimeStartup.h"

namespace qor {
namespace {

bool MachineKeyInView(const std::string& path, const char* view) {
    std::string output;
    DWORD exitCode = 1;
    return test::RunReg("query \"HKLM\\" + path + "\" /reg:" + view, output, exitCode) && exitCode == 0;
}

class RegistryViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(RuntimeStartup(), 0);
        if (!IsWow64System()) GTEST_SKIP() << "one view only on a 32-bit system";
    }
    void TearDown() override { RuntimeShutdown(); }
};

TEST_F(RegistryViewTest, EachViewWritesItsOwnSoftwareKey) {
    struct Case {
        RegistryView view;
        const char16_t* path;
        const char* name;
        const char* seenIn;
        const char* absentFrom;
    };
    const Case cases[] = {
        {RegistryView::Registry32, u"SOFTWARE\\QorViewTest32", "SOFTWARE\\QorViewTest32", "32", "64"},
        {RegistryView::Registry64, u"SOFTWARE\\QorViewTest64", "SOFTWARE\\QorViewTest64", "64", "32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegKey key(regroot::kLocalMachine);
        key.SetView(c.view);
        ASSERT_EQ(0, key.OpenOrCreate(c.path));
        key.Close();
        EXPECT_TRUE(MachineKeyInView(c.name, c.seenIn));
        EXPECT_FALSE(MachineKeyInView(c.name, c.absentFrom));
        RegKey root(regroot::kLocalMachine);
        root.SetView(c.view);
        EXPECT_EQ(0, root.DeleteSubkey(c.path));
        EXPECT_FALSE(MachineKeyInView(c.name, c.seenIn));
    }
}

TEST_F(RegistryViewTest, ChildKeysTakeTheirParentsView) {
    RegKey parent(regroot::kLocalMachine);
    parent.SetView(RegistryView::Registry64);
    ASSERT_EQ(0, parent.Open(u"SOFTWARE\\Microsoft\\Windows NT"));
    RegKey child(parent);
    EXPECT_EQ(RegistryView::Registry64, child.View());
    EXPECT_EQ(0, child.Open(u"CurrentVersion"));
}

}  // namespace
}  // namespace qor
