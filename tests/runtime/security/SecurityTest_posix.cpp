// Security descriptions as permission bits on POSIX systems.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "TestFiles.h"
#include "runtime/security/SecurityDescription.h"
#include "runtime/streams/FileStream.h"

namespace qor {
namespace {

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

mode_t ModeOf(const std::u16string& path) {
    struct stat info;
    EXPECT_EQ(stat(Narrow(path).c_str(), &info), 0);
    return info.st_mode & 07777;
}

class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : saved_(umask(mask)) {}
    ~UmaskGuard() { umask(saved_); }

private:
    mode_t saved_;
};

SecurityDescription& WorldReadWrite() {
    static SecurityDescription description;
    if (description.EntryCount() == 0) {
        EXPECT_EQ(AddWellKnownAce(description, kSidTypeUsers, kAllFileRights, kInheritToFilesAndDirectories), 0);
    }
    return description;
}

TEST(PosixSecurity, CreatedFilesGetTheBitsRegardlessOfUmask) {
    UmaskGuard mask(022);
    test::TempDir dir;
    const std::u16string protectedFile = dir.Join(u"protected.xml");
    const std::u16string plainFile = dir.Join(u"plain.xml");
    FileStream a, b;
    ASSERT_EQ(OpenFileStream(&WorldReadWrite(), a, protectedFile.c_str(), FileDisposition::OpenAlways,
                             FileAccess::Write, FileShare::Read),
              0);
    ASSERT_EQ(
        OpenFileStream(nullptr, b, plainFile.c_str(), FileDisposition::OpenAlways, FileAccess::Write, FileShare::Read),
        0);
    EXPECT_EQ(ModeOf(protectedFile), 0666u);
    EXPECT_EQ(ModeOf(plainFile), 0644u);

    // An existing file keeps its bits: only a file the call creates gets them.
    a.Close();
    ASSERT_EQ(chmod(Narrow(protectedFile).c_str(), 0600), 0);
    ASSERT_EQ(OpenFileStream(&WorldReadWrite(), a, protectedFile.c_str(), FileDisposition::OpenAlways,
                             FileAccess::Write, FileShare::Read),
              0);
    EXPECT_EQ(ModeOf(protectedFile), 0600u);
}

TEST(PosixSecurity, ApplyRepairsAFileThisProcessOwns) {
    test::TempDir dir;
    const std::u16string file = dir.Join(u"state.xml");
    test::WriteFile(file, "<x/>");
    ASSERT_EQ(chmod(Narrow(file).c_str(), 0), 0);
    NamedObject object;
    object.path = file.c_str();
    ASSERT_EQ(ApplyToNamedObject(WorldReadWrite(), object), 0);
    EXPECT_EQ(ModeOf(file), 0666u);

    const std::u16string sub = dir.Join(u"sub");
    test::MakeDirectory(sub);
    object.path = sub.c_str();
    ASSERT_EQ(ApplyToNamedObject(WorldReadWrite(), object), 0);
    EXPECT_EQ(ModeOf(sub), 0777u);  // a readable directory is also searchable
}

TEST(PosixSecurity, ApplyDoesNotFollowALinkOrTouchOtherKinds) {
    test::TempDir dir;
    const std::u16string target = dir.Join(u"private.key");
    test::WriteFile(target, "secret");
    ASSERT_EQ(chmod(Narrow(target).c_str(), 0600), 0);
    const std::u16string link = dir.Join(u"state.xml");
    ASSERT_EQ(symlink(Narrow(target).c_str(), Narrow(link).c_str()), 0);
    NamedObject object;
    object.path = link.c_str();
    EXPECT_EQ(ApplyToNamedObject(WorldReadWrite(), object), rc::kAccessDenied);
    EXPECT_EQ(ModeOf(target), 0600u);

    const std::u16string missing = dir.Join(u"missing.xml");
    object.path = missing.c_str();
    EXPECT_EQ(ApplyToNamedObject(WorldReadWrite(), object), rc::kFileNotFound);
    object.kind = NamedObjectKind::RegistryKey;
    EXPECT_EQ(ApplyToNamedObject(WorldReadWrite(), object), rc::kNotSupported);
}

TEST(PosixSecurity, TheEngineMutexDescriptionGivesEveryUserAccess) {
    SecurityDescription description;
    ASSERT_EQ(BuildEngineMutexSecurity(description), 0);
    const auto* block = static_cast<const PermissionBlock*>(description.Descriptor());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->size, sizeof(PermissionBlock));
    EXPECT_EQ(block->mode, 0666);
}

TEST(PosixSecurity, TokenSidsNameTheAccount) {
    WideString text;
    ASSERT_EQ(GetCurrentUserSidText(text), 0);
    const std::string expected = "S-1-22-1-" + std::to_string(geteuid());
    EXPECT_EQ(std::string(text.Text(), text.Text() + text.Length()), expected);
}

}  // namespace
}  // namespace qor
