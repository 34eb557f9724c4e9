// SIDs, their text form and the entries of the descriptors the library builds.
#include <gtest/gtest.h>

#include <string>

#include "runtime/security/SecurityDescription.h"

namespace qor {
namespace {

// S-1-5-21-1-2-3-1001 as stored bytes.
SidEntry DomainUserSid() {
    SidEntry sid;
    const std::uint32_t sub[] = {21, 1, 2, 3, 1001};
    sid.bytes[0] = 1;
    sid.bytes[1] = 5;
    sid.bytes[7] = 5;
    for (int i = 0; i < 5; ++i) {
        for (int b = 0; b < 4; ++b) sid.bytes[8 + 4 * i + b] = static_cast<std::uint8_t>(sub[i] >> (8 * b));
    }
    return sid;
}

std::u16string Text(const std::uint8_t* sid) {
    WideChar buffer[200];
    std::uint32_t needed = 0;
    EXPECT_EQ(SidToText(sid, buffer, 200, &needed), 0);
    return buffer;
}

TEST(SidText, BufferRuleAndDigits) {
    const SidEntry sid = DomainUserSid();
    WideChar buffer[70];
    std::uint32_t needed = 0;
    EXPECT_EQ(SidToText(sid.bytes, buffer, 69, &needed), rc::kInsufficientBuffer);
    EXPECT_EQ(needed, 70u);  // 5 sub-authorities times 11, plus 15
    ASSERT_EQ(SidToText(sid.bytes, buffer, 70, &needed), 0);
    EXPECT_EQ(std::u16string(buffer), u"S-1-5-21-1-2-3-1001");
    EXPECT_EQ(needed, 20u);
}

TEST(SidText, LargestValues) {
    SidEntry sid;
    sid.bytes[0] = 1;
    sid.bytes[1] = 1;
    sid.bytes[7] = 255;
    for (int b = 0; b < 4; ++b) sid.bytes[8 + b] = 0xFF;
    EXPECT_EQ(Text(sid.bytes), u"S-1-255-4294967295");
}

TEST(WellKnownSids, TypesAndTheirTexts) {
    struct Case {
        std::int32_t type;
        const char16_t* text;
    } cases[] = {
        {0, u"S-1-0-0"},       {1, u"S-1-1-0"},       {6, u"S-1-3-3"},       {7, u"S-1-5"},
        {12, u"S-1-5-6"},      {17, u"S-1-5-11"},     {22, u"S-1-5-18"},     {25, u"S-1-5-32"},
        {26, u"S-1-5-32-544"}, {27, u"S-1-5-32-545"}, {34, u"S-1-5-32-552"}, {35, u"S-1-5-32-554"},
        {37, u"S-1-5-32-556"},
    };
    for (const Case& c : cases) {
        SidEntry sid;
        ASSERT_EQ(MakeWellKnownSid(c.type, sid), 0) << c.type;
        EXPECT_EQ(Text(sid.bytes), c.text) << c.type;
        EXPECT_EQ(ClassifySid(sid.bytes), c.type) << c.type;
    }
    EXPECT_EQ(
        ClassifySid(DomainUserSid().bytes) == kSidTypeOther || ClassifySid(DomainUserSid().bytes) == kSidTypeTokenUser,
        true);
}

TEST(WellKnownSids, TypesWithoutASidAreRefused) {
    SecurityDescription description;
    for (std::int32_t type : {21, 38, 50, 61, 64, -1}) {
        SidEntry sid;
        EXPECT_EQ(MakeWellKnownSid(type, sid), rc::kNotAvailable) << type;
        EXPECT_EQ(AddWellKnownAce(description, type, kAllFileRights, 3), rc::kNotAvailable) << type;
    }
    EXPECT_EQ(description.EntryCount(), 0u);
}

TEST(WellKnownSids, TokenSidsClassifyAsTheirType) {
    SidEntry user, group;
    ASSERT_EQ(MakeWellKnownSid(kSidTypeTokenUser, user), 0);
    ASSERT_EQ(MakeWellKnownSid(kSidTypeTokenGroup, group), 0);
    WideString text;
    ASSERT_EQ(GetCurrentUserSidText(text), 0);
    EXPECT_EQ(std::u16string(text.Text(), text.Length()), Text(user.bytes));
    // A token user that is also a well-known account (local system under a
    // service) classifies as that account.
    const std::int32_t type = ClassifySid(user.bytes);
    EXPECT_TRUE(type == kSidTypeTokenUser || type < kSidTypeOther) << type;
}

TEST(Descriptors, EngineMutexHoldsOneWorldEntry) {
    SecurityDescription description;
    ASSERT_EQ(BuildEngineMutexSecurity(description), 0);
    EXPECT_TRUE(description.IsBuilt());
    EXPECT_NE(description.Descriptor(), nullptr);
    ASSERT_EQ(description.EntryCount(), 1u);
    const AceEntry& entry = description.Entry(0);
    EXPECT_EQ(entry.kind, AceKind::Allow);
    EXPECT_EQ(entry.mask, 0x1F0001u);
    EXPECT_EQ(entry.flags, 3u);
    EXPECT_EQ(Text(entry.sid.bytes), u"S-1-1-0");
    EXPECT_EQ(description.FilePermissionBits(), 0666);
}

TEST(Descriptors, AddingAnEntryMarksTheDescriptionNotBuilt) {
    SecurityDescription description;
    ASSERT_EQ(BuildEngineMutexSecurity(description), 0);
    ASSERT_EQ(AddWellKnownAce(description, kSidTypeUsers, kAllFileRights, 3), 0);
    EXPECT_FALSE(description.IsBuilt());
    EXPECT_EQ(description.Descriptor(), nullptr);
    ASSERT_EQ(BuildSecurityDescriptor(description), 0);
    EXPECT_TRUE(description.IsBuilt());
}

TEST(Descriptors, PermissionBitsOfEntries) {
    struct Case {
        std::int32_t type;
        std::uint32_t mask;
        std::int32_t bits;
    } cases[] = {
        {kSidTypeEveryone, 0x1F01FF, 0666},
        {kSidTypeUsers, 0x120089, 0444},  // read only
        {kSidTypeAuthenticatedUsers, 0x40000000, 0222},
        {kSidTypeTokenUser, 0x1F01FF, 0600},
        {kSidTypeTokenGroup, 0x80000000, 0040},
        {kSidTypeLocalSystem, 0x1F01FF, 0},
        {kSidTypeAdministrators, 0x10000000, 0},
    };
    for (const Case& c : cases) {
        SecurityDescription description;
        ASSERT_EQ(AddWellKnownAce(description, c.type, c.mask, 0), 0);
        EXPECT_EQ(description.FilePermissionBits(), c.bits) << c.type;
    }
    SecurityDescription none;
    EXPECT_EQ(none.FilePermissionBits(), -1);
    SecurityDescription denied;
    ASSERT_EQ(denied.AddEntry(AceKind::Deny, kSidTypeEveryone, 0x40000000, 0), 0);
    ASSERT_EQ(denied.AddEntry(AceKind::Allow, kSidTypeEveryone, 0x1F01FF, 0), 0);
    EXPECT_EQ(denied.FilePermissionBits(), 0444);
}

}  // namespace
}  // namespace qor
