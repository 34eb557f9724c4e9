#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/folders/KnownFolders.h"
#include "runtime/folders/KnownFoldersPlatform.h"
#include "runtime/folders/TestEnvironment.h"
#include "runtime/registry/RegistryTestSupport.h"
#include "runtime/startup/RuntimeStartup.h"
#include "support/AsciiText.h"

namespace qor {
namespace {

using test::AsciiNarrow;
using test::AsciiWide;

constexpr char16_t kUserShellFolders[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr char16_t kShellFolders[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// A private user root and machine root, each a key below the test key, so
// that the resolution sees only what a test puts there.
class KnownFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseTestRegistryRoots();
        ASSERT_GE(RuntimeStartup(), 0);
        RemoveTestKey();
        ASSERT_EQ(0, user_.OpenOrCreate(u"Software\\QorFolderTest\\User"));
        ASSERT_EQ(0, machine_.OpenOrCreate(u"Software\\QorFolderTest\\Machine\\Software"));
        ASSERT_EQ(0, machine_.OpenOrCreate(u"Software\\QorFolderTest\\Machine"));
        roots_.user = user_.OpenHandle();
        roots_.machine = machine_.OpenHandle();
        test::RemoveVariable("ALLUSERSPROFILE");
    }
    void TearDown() override {
        user_.Close();
        machine_.Close();
        RemoveTestKey();
        RuntimeShutdown();
    }
    static void RemoveTestKey() {
        RegKey root(regroot::kCurrentUser);
        root.DeleteSubkey(u"Software\\QorFolderTest");
    }
    // Writes `value` as the folder value below `root` in `keyPath`.
    static void Put(RegistryRoot root, const char16_t* keyPath, const std::string& value) {
        RegKey key(root);
        ASSERT_EQ(0, key.OpenOrCreate(keyPath));
        ASSERT_EQ(0, key.WriteText(u"Common AppData", AsciiWide(value).Text()));
    }
    std::string Resolve(const std::string& profile, ResultCode expected = 0) {
        WideString out;
        EXPECT_EQ(expected,
                  ResolveShellFolder(u"Common AppData", roots_.user, AsciiWide(profile), out, roots_.machine));
        return AsciiNarrow(out);
    }

    RegKey user_{regroot::kCurrentUser};
    RegKey machine_{regroot::kCurrentUser};
    ShellFolderRoots roots_;
};

TEST_F(KnownFoldersTest, ValueWithAnEnvironmentReferenceIsExpanded) {
    test::SetVariable("QOR_FOLDER_BASE", "C:\\Base");
    Put(roots_.user, kUserShellFolders, "%QOR_FOLDER_BASE%\\Data");
    EXPECT_EQ("C:\\Base\\Data", Resolve(""));
    test::RemoveVariable("QOR_FOLDER_BASE");
}

TEST_F(KnownFoldersTest, ProfileReferenceIsReplacedBeforeExpansionInExactCaseOnly) {
    test::SetVariable("USERPROFILE", "C:\\FromEnvironment");
    test::SetVariable("userprofile", "C:\\FromEnvironment");
    Put(roots_.user, kUserShellFolders, "%USERPROFILE%\\Data");
    EXPECT_EQ("C:\\Profile\\Data", Resolve("C:\\Profile"));
    Put(roots_.user, kUserShellFolders, "%userprofile%\\Data");
    EXPECT_EQ("C:\\FromEnvironment\\Data", Resolve("C:\\Profile"));
}

TEST_F(KnownFoldersTest, SecondKeyAndMachineRootAreTheFallbacks) {
    test::SetVariable("QOR_FOLDER_BASE", "C:\\Base");
    // The plain folder key's value is taken as written.
    Put(roots_.user, kShellFolders, "%QOR_FOLDER_BASE%\\Plain");
    RegKey(roots_.user).OpenOrCreate(kUserShellFolders);
    EXPECT_EQ("%QOR_FOLDER_BASE%\\Plain", Resolve(""));
    RegKey(roots_.user).DeleteSubkey(u"Software");
    Put(roots_.machine, kUserShellFolders, "C:\\Machine");
    EXPECT_EQ("C:\\Machine", Resolve(""));
    RegKey(roots_.machine).DeleteSubkey(u"Software\\Microsoft");
    EXPECT_EQ("", Resolve("", rc::kNotFound));
    test::RemoveVariable("QOR_FOLDER_BASE");
}

TEST_F(KnownFoldersTest, TableFallsBackToTheEnvironment) {
    test::SetVariable("ALLUSERSPROFILE", "C:\\AllUsers");
    KnownFolderTable table(roots_);
    WideString out;
    ASSERT_EQ(0, table.Get(kCommonAppDataFolder, out));
    EXPECT_EQ("C:\\AllUsers", AsciiNarrow(out));
    EXPECT_EQ(rc::kInvalidParameter, table.Get(kKnownFolderCount, out));
}

// With no source at all the entry takes the platform's default; where there
// is none it stays empty and a later call asks again, so a source that
// appears in between is found. A default once taken is kept.
TEST_F(KnownFoldersTest, TableWithNoSourceTakesThePlatformDefaultOrAsksAgain) {
    KnownFolderTable table(roots_);
    WideString out;
    const WideString fallback(DefaultCommonDataFolder());
    if (fallback.IsEmpty()) {
        EXPECT_EQ(rc::kPathNotFound, table.Get(kCommonAppDataFolder, out));
        EXPECT_EQ(rc::kPathNotFound, table.Get(kCommonAppDataFolder, out)) << "asked again, still no source";
    } else {
        ASSERT_EQ(0, table.Get(kCommonAppDataFolder, out));
        EXPECT_EQ(AsciiNarrow(fallback), AsciiNarrow(out));
    }
    Put(roots_.user, kUserShellFolders, "C:\\Later");
    ASSERT_EQ(0, table.Get(kCommonAppDataFolder, out));
    EXPECT_EQ(fallback.IsEmpty() ? "C:\\Later" : AsciiNarrow(fallback), AsciiNarrow(out));
}

TEST_F(KnownFoldersTest, TooLongPathLeavesTheEntryEmptyAndALaterCallTriesAgain) {
    Put(roots_.user, kUserShellFolders, "C:\\" + std::string(297, 'p'));
    KnownFolderTable table(roots_);
    WideString out;
    EXPECT_EQ(rc::kInsufficientBuffer, table.Get(kCommonAppDataFolder, out));
    EXPECT_TRUE(out.IsEmpty());
    Put(roots_.user, kUserShellFolders, "C:\\" + std::string(255, 'p'));  // 258 characters: the longest kept
    ASSERT_EQ(0, table.Get(kCommonAppDataFolder, out));
    EXPECT_EQ(258u, out.Length());
}

TEST_F(KnownFoldersTest, FirstAnswerIsCached) {
    Put(roots_.user, kUserShellFolders, "C:\\First");
    KnownFolderTable table(roots_);
    WideString out;
    ASSERT_EQ(0, table.Get(kCommonAppDataFolder, out));
    Put(roots_.user, kUserShellFolders, "C:\\Second");
    ASSERT_EQ(0, table.Get(kCommonAppDataFolder, out));
    EXPECT_EQ("C:\\First", AsciiNarrow(out));
}

TEST_F(KnownFoldersTest, ThreadsAskingAtOnceAllGetTheWholePath) {
    const std::string path = "C:\\" + std::string(200, 'w');
    Put(roots_.user, kUserShellFolders, path);
    KnownFolderTable table(roots_);
    std::string answers[4];
    ResultCode results[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            WideString out;
            results[i] = table.Get(kCommonAppDataFolder, out);
            answers[i] = AsciiNarrow(out);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(0, results[i]);
        EXPECT_EQ(path, answers[i]);
    }
}

TEST_F(KnownFoldersTest, ProcessTableAnswersTheCommonDataFolder) {
    WideString out;
    ASSERT_EQ(0, GetKnownFolder(kCommonAppDataFolder, out));
    EXPECT_FALSE(out.IsEmpty());
    WideString profile;
    ASSERT_EQ(0, GetUserProfileDirectory(profile));
    EXPECT_FALSE(profile.IsEmpty());
}

TEST(JoinFolderPathTest, OneSeparatorBetweenAndRootedPathsAlone) {
    struct Case {
        const char* directory;
        const char* relative;
        const char* joined;
    };
    const Case cases[] = {
        {"C:\\Data", "Qor\\file", "C:\\Data\\Qor\\file"},
        {"C:\\Data\\", "file", "C:\\Data\\file"},
        {"C:\\Data/", "file", "C:\\Data/file"},
        {"C:\\Data", "", "C:\\Data"},
        {"", "file", "file"},
        {"C:\\Data", "D:\\x", "D:\\x"},
        {"C:\\Data", "\\x", "\\x"},
        {"C:\\Data", "\\\\server\\share\\x", "\\\\server\\share\\x"},
    };
    for (const Case& c : cases) {
        WideString out;
        ASSERT_EQ(0, JoinFolderPath(AsciiWide(c.directory).Text(), AsciiWide(c.relative).Text(), out));
        EXPECT_EQ(c.joined, AsciiNarrow(out)) << c.directory << " + " << c.relative;
    }
}

}  // namespace
}  // namespace qor
