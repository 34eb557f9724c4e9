// The state file's access list and the lock name derived from its path.
#include <gtest/gtest.h>

#include <string>

#include "runtime/security/SecurityDescription.h"
#include "state/StateFileLocation.h"

namespace qor {
namespace {

std::u16string Str(const WideString& s) { return std::u16string(s.Text(), s.Length()); }

TEST(StateFileSecurity, ThreeEntriesInOrder) {
    SecurityDescription description;
    ASSERT_EQ(BuildStateFileSecurity(description), 0);
    EXPECT_TRUE(description.IsBuilt());
    ASSERT_EQ(description.EntryCount(), 3u);
    const std::int32_t types[] = {kSidTypeLocalSystem, kSidTypeAdministrators, kSidTypeUsers};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const AceEntry& entry = description.Entry(i);
        EXPECT_EQ(entry.sid.type, types[i]);
        EXPECT_EQ(entry.kind, AceKind::Allow);
        EXPECT_EQ(entry.mask, 0x1F01FFu);
        EXPECT_EQ(entry.flags, 3u);
    }
    EXPECT_FALSE(description.Owner().IsSet());
    EXPECT_FALSE(description.Label().valid);
    EXPECT_EQ(description.SystemEntryCount(), 0u);
}

TEST(LockName, ReplacedCharacters) {
    struct Case {
        const char16_t* path;
        const char16_t* name;
    } cases[] = {
        {u"C:\\Data\\My App\\state.dat", u"C__Data_My_App_state_dat"},
        {u"\\\\srv\\share\\a.b c", u"__srv_share_a_b_c"},
        {u"/tmp/a b.c/state file.xml", u"/tmp/a_b_c/state_file_xml"},
        {u"MiXeD.Case", u"MiXeD_Case"},  // letter case is kept
    };
    for (const Case& c : cases) {
        WideString name(c.path);
        ReplaceLockNameCharacters(name);
        EXPECT_EQ(Str(name), c.name);
    }
}

TEST(LockName, ObjectNameIsInTheGlobalNamespace) {
    WideString object;
    ASSERT_EQ(LockObjectName(WideString(u"C__Data_state_file_xml"), object), 0);
    EXPECT_EQ(Str(object), u"\\BaseNamedObjects\\Global\\C__Data_state_file_xml");
}

// Initialisation goes on to the state file, whose open reports the fault.
TEST(LockName, EmptyPathGivesAnEmptyName) {
    WideString name(u"old");
    EXPECT_EQ(DeriveLockName(u"", name), 0);
    EXPECT_EQ(name.Length(), 0u);
}

}  // namespace
}  // namespace qor
