// The built descriptors, read back with the system's own security functions.
#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <string>

#include "TestFiles.h"
#include "runtime/security/SecurityDescription.h"
#include "runtime/streams/FileStream.h"
#include "runtime/sync/MutexHolder.h"
#include "support/AccessListText_win.h"

namespace qor {
namespace {

void AddStateFileEntries(SecurityDescription& d) {
    for (std::int32_t type : {kSidTypeLocalSystem, kSidTypeAdministrators, kSidTypeUsers}) {
        ASSERT_EQ(AddWellKnownAce(d, type, kAllFileRights, kInheritToFilesAndDirectories), 0);
    }
}

constexpr char kStateFileSddl[] = "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;BU)";
constexpr char kEngineMutexSddl[] = "D:(A;OICI;0x1f0001;;;WD)";

// The text form does not show whether the list is marked as defaulted: a
// defaulted list gives way to an inherited one, so the bits are read too.
void ExpectExplicitDacl(const void* descriptor) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(const_cast<void*>(descriptor), &control, &revision));
    EXPECT_NE(control & SE_DACL_PRESENT, 0) << control;
    EXPECT_EQ(control & SE_DACL_DEFAULTED, 0) << control;
}

TEST(WinSecurity, BuiltDescriptorsHoldExactlyTheirEntries) {
    SecurityDescription state;
    AddStateFileEntries(state);
    ASSERT_EQ(BuildSecurityDescriptor(state), 0);
    EXPECT_TRUE(IsValidSecurityDescriptor(const_cast<void*>(state.Descriptor())));
    EXPECT_EQ(test::AccessListText(state.Descriptor()), kStateFileSddl);
    const auto* attributes = static_cast<const SECURITY_ATTRIBUTES*>(state.SecurityAttributes());
    EXPECT_EQ(attributes->nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_EQ(attributes->lpSecurityDescriptor, state.Descriptor());
    EXPECT_FALSE(attributes->bInheritHandle);
    ExpectExplicitDacl(state.Descriptor());

    SecurityDescription mutex;
    ASSERT_EQ(BuildEngineMutexSecurity(mutex), 0);
    EXPECT_EQ(test::AccessListText(mutex.Descriptor()), kEngineMutexSddl);
    ExpectExplicitDacl(mutex.Descriptor());
}

// The engine's named mutex is created with its descriptor: opened again by
// its global name, it shows the list for everyone.
TEST(WinSecurity, TheEngineMutexCarriesItsDescriptor) {
    SecurityDescription security;
    ASSERT_EQ(BuildEngineMutexSecurity(security), 0);
    const std::string name =
        "qor-test-mutex-security-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
    WideString wideName;
    for (const char c : name) ASSERT_GE(wideName.AppendUnit(static_cast<WideChar>(c)), 0);
    MutexHolder mutex;
    ASSERT_EQ(mutex.CreateNamed(wideName, security.Descriptor()), 0);
    const HANDLE opened = OpenMutexA(READ_CONTROL, FALSE, ("Global\\" + name).c_str());
    ASSERT_NE(opened, nullptr) << GetLastError();
    const std::string list = test::KernelObjectAccessListText(opened);
    CloseHandle(opened);
    EXPECT_EQ(list, kEngineMutexSddl);
}

TEST(WinSecurity, OwnerGroupAndDenyEntries) {
    SecurityDescription d;
    ASSERT_EQ(d.SetOwner(kSidTypeAdministrators), 0);
    ASSERT_EQ(d.SetGroup(kSidTypeLocalSystem), 0);
    ASSERT_EQ(d.AddEntry(AceKind::Deny, kSidTypeEveryone, FILE_WRITE_DATA, 0), 0);
    ASSERT_EQ(BuildSecurityDescriptor(d), 0);
    LPSTR text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(
        const_cast<void*>(d.Descriptor()), SDDL_REVISION_1,
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr));
    EXPECT_STREQ(text, "O:BAG:SYD:(D;;DC;;;WD)");  // 0x2 is written by its directory-service name
    LocalFree(text);
}

// A file system that stores descriptors keeps the three entries as they are.
// Wine maps a file's descriptor onto POSIX bits instead and reads them back
// as entries for the owner, the local system and everyone; the state file's
// list grants everyone nothing, so the entry for everyone that a file with
// default security shows is gone.
bool KeptStateFileList(const std::string& kept) {
    return kept == kStateFileSddl || (kept.find("D:") == 0 && kept.find(";;;WD)") == std::string::npos);
}

TEST(WinSecurity, TheDescriptorIsHandedToTheCreateCall) {
    test::TempDir dir;
    const std::u16string plain = dir.Join(u"plain.xml");
    const std::u16string state = dir.Join(u"state.xml");
    SecurityDescription stateSecurity;
    AddStateFileEntries(stateSecurity);
    FileStream f;
    ASSERT_EQ(
        OpenFileStream(nullptr, f, plain.c_str(), FileDisposition::OpenAlways, FileAccess::Write, FileShare::Read), 0);
    f.Close();
    ASSERT_EQ(OpenFileStream(&stateSecurity, f, state.c_str(), FileDisposition::OpenAlways, FileAccess::Write,
                             FileShare::Read),
              0);
    f.Close();
    const std::string plainList = test::FileAccessListText(plain);
    const std::string stateList = test::FileAccessListText(state);
    EXPECT_FALSE(KeptStateFileList(plainList)) << plainList;
    EXPECT_TRUE(KeptStateFileList(stateList)) << stateList;
}

TEST(WinSecurity, ApplyWritesTheAccessListOntoAFile) {
    test::TempDir dir;
    const std::u16string path = dir.Join(u"existing.xml");
    test::WriteFile(path, "<x/>");
    ASSERT_FALSE(KeptStateFileList(test::FileAccessListText(path)));
    SecurityDescription state;
    AddStateFileEntries(state);
    NamedObject object;
    object.path = path.c_str();
    ASSERT_EQ(ApplyToNamedObject(state, object), 0);
    const std::string kept = test::FileAccessListText(path);
    EXPECT_TRUE(KeptStateFileList(kept)) << kept;

    NamedObject missing;
    const std::u16string none = dir.Join(u"missing.xml");
    missing.path = none.c_str();
    EXPECT_EQ(ApplyToNamedObject(state, missing), rc::kFileNotFound);
    NamedObject other;
    other.kind = static_cast<NamedObjectKind>(7);
    other.path = path.c_str();
    EXPECT_EQ(ApplyToNamedObject(state, other), rc::kNotSupported);
}

TEST(WinSecurity, CurrentUserSidTextMatchesTheSystem) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    unsigned char buffer[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size));
    CloseHandle(token);
    LPSTR text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
    const std::string expected(text);
    LocalFree(text);
    WideString ours;
    ASSERT_EQ(GetCurrentUserSidText(ours), 0);
    EXPECT_EQ(std::string(ours.Text(), ours.Text() + ours.Length()), expected);
}

}  // namespace
}  // namespace qor
