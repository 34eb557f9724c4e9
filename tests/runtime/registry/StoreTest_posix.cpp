// The file store behind the registry layer on Linux: where keys and values
// go, and values written by two processes at once.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <string>

#include "runtime/registry/RegKey.h"
#include "runtime/registry/RegistryTestSupport.h"
#include "support/ChildProcess.h"

namespace qor {
namespace {

bool IsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int ModeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseTestRegistryRoots();
        state_ = getenv("XDG_STATE_HOME");
        RegKey root(regroot::kCurrentUser);
        root.DeleteSubkey(u"Software\\QorStoreTest");
    }
    std::string state_;
};

TEST_F(StoreTest, KeysAreDirectoriesAndValuesFilesWithEscapedNames) {
    RegKey key(regroot::kCurrentUser);
    ASSERT_EQ(0, key.OpenOrCreate(u"Software\\QorStoreTest\\Odd/Name%"));
    ASSERT_EQ(0, key.WriteText(nullptr, u"default"));
    ASSERT_EQ(0, key.WriteText(u".hidden", u"v"));
    const std::string dir = state_ + "/qorrl/registry/Software/QorStoreTest/Odd%2FName%25";
    EXPECT_TRUE(IsDirectory(dir));
    EXPECT_TRUE(IsFile(dir + "/="));
    EXPECT_TRUE(IsFile(dir + "/=%2Ehidden"));
    // No temporary file is left behind.
    DIR* listing = opendir(dir.c_str());
    ASSERT_NE(nullptr, listing);
    while (dirent* entry = readdir(listing)) EXPECT_NE(0, std::string(entry->d_name).rfind(".tmp", 0));
    closedir(listing);
}

// What another user may plant in a shared store: a link in place of a key
// or a value, or a FIFO in place of a value. Reads are refused with their
// codes, nothing waits, and the target behind a link is never read.
TEST_F(StoreTest, LinksAndFifosInTheStoreAreRefused) {
    RegKey key(regroot::kCurrentUser);
    ASSERT_EQ(0, key.OpenOrCreate(u"Software\\QorStoreTest\\Planted"));
    const std::string dir = state_ + "/qorrl/registry/Software/QorStoreTest/Planted";
    const std::string outside = state_ + "/outside";
    ASSERT_EQ(0, mkdir(outside.c_str(), 0700));
    {
        std::ofstream(outside + "/=secret", std::ios::binary) << std::string("\x01\0\0\0s\0\0\0", 8);
    }
    ASSERT_EQ(0, symlink((outside + "/=secret").c_str(), (dir + "/=linked").c_str()));
    ASSERT_EQ(0, mkfifo((dir + "/=fifo").c_str(), 0600));
    ASSERT_EQ(0, symlink(outside.c_str(), (dir + "/LinkedKey").c_str()));

    WideString text;
    EXPECT_EQ(rc::kLinkRefused, key.ReadText(u"linked", text));
    EXPECT_EQ(rc::kNotRegularFile, key.ReadText(u"fifo", text));
    RegKey through(regroot::kCurrentUser);
    EXPECT_EQ(rc::kLinkRefused, through.Open(u"Software\\QorStoreTest\\Planted\\LinkedKey"));
    RegKey below(regroot::kCurrentUser);
    EXPECT_EQ(rc::kLinkRefused, below.OpenOrCreate(u"Software\\QorStoreTest\\Planted\\LinkedKey\\Deeper"));
    struct stat info;
    EXPECT_NE(0, stat((outside + "/Deeper").c_str(), &info));
}

TEST_F(StoreTest, MachineRootComesFromTheEnvironment) {
    const std::string machineRoot = getenv("QORRL_REGISTRY_ROOT");
    // Reading an empty store creates nothing.
    const std::string fresh = state_ + "/fresh-machine";
    setenv("QORRL_REGISTRY_ROOT", fresh.c_str(), 1);
    RegKey reader(regroot::kClassesRoot);
    EXPECT_EQ(rc::kNotFound, reader.Open(u"CLSID"));
    EXPECT_FALSE(IsDirectory(fresh));
    RegKey classes(regroot::kClassesRoot);
    ASSERT_EQ(0, classes.OpenOrCreate(u"CLSID\\{x}"));
    EXPECT_TRUE(IsDirectory(fresh + "/SOFTWARE/Classes/CLSID/{x}"));
    setenv("QORRL_REGISTRY_ROOT", machineRoot.c_str(), 1);

    RegKey key(regroot::kLocalMachine);
    ASSERT_EQ(0, key.OpenOrCreate(u"SOFTWARE\\QorStoreTest"));
    EXPECT_TRUE(IsDirectory(machineRoot + "/SOFTWARE/QorStoreTest"));
    RegKey root(regroot::kLocalMachine);
    EXPECT_EQ(0, root.DeleteSubkey(u"software\\qorstoretest"));
    RegKey other(regroot::kUsers);
    EXPECT_LT(other.Open(u"x"), 0);
}

// What the library creates below the machine root is shared by every user:
// readable by all and writable by its owner, whatever the creator's umask.
// The user's own store keeps the umask's choice.
TEST_F(StoreTest, MachineKeysAndValuesGetSharedModesWhateverTheUmask) {
    const std::string saved = getenv("QORRL_REGISTRY_ROOT");
    const std::string fresh = state_ + "/umask-machine/registry";
    setenv("QORRL_REGISTRY_ROOT", fresh.c_str(), 1);
    const mode_t umaskBefore = umask(077);
    RegKey machine(regroot::kLocalMachine);
    const ResultCode machineMade = machine.OpenOrCreate(u"SOFTWARE\\Classes\\CLSID\\{x} ");
    const ResultCode machineWritten = machineMade < 0 ? machineMade : machine.WriteText(u"data", u"value");
    RegKey user(regroot::kCurrentUser);
    const ResultCode userMade = user.OpenOrCreate(u"Software\\QorStoreTest\\Private");
    const ResultCode userWritten = userMade < 0 ? userMade : user.WriteText(u"data", u"value");
    umask(umaskBefore);
    setenv("QORRL_REGISTRY_ROOT", saved.c_str(), 1);
    ASSERT_EQ(0, machineWritten);
    ASSERT_EQ(0, userWritten);

    const std::string umaskRoot = state_ + "/umask-machine";
    EXPECT_EQ(0755, ModeOf(umaskRoot));
    for (const std::string& key : {std::string(""), std::string("/SOFTWARE"), std::string("/SOFTWARE/Classes/CLSID/{x} ")})
        EXPECT_EQ(0755, ModeOf(fresh + key)) << key;
    EXPECT_EQ(0644, ModeOf(fresh + "/SOFTWARE/Classes/CLSID/{x} /=data"));
    const std::string userKey = state_ + "/qorrl/registry/Software/QorStoreTest/Private";
    EXPECT_EQ(0700, ModeOf(userKey));
    EXPECT_EQ(0600, ModeOf(userKey + "/=data"));
}

TEST_F(StoreTest, TwoProcessesWritingOneValueNeverTearIt) {
    const std::string path = "Software\\QorStoreTest\\Shared";
    RegKey key(regroot::kCurrentUser);
    ASSERT_EQ(0, key.OpenOrCreate(u"Software\\QorStoreTest\\Shared"));
    test::ChildProcess first;
    test::ChildProcess second;
    ASSERT_TRUE(first.Start("registry_writer", {state_, path, "A", "400"}));
    ASSERT_TRUE(second.Start("registry_writer", {state_, path, "B", "400"}));
    std::uint32_t firstExit = 1;
    std::uint32_t secondExit = 1;
    bool firstDone = false;
    bool secondDone = false;
    int reads = 0;
    while (!(firstDone && secondDone) && reads < 100000) {
        std::uint32_t type = 0;
        ByteString data;
        if (key.ReadValue(u"shared", kToTerminator, type, data) >= 0) {
            ASSERT_EQ(4000u, data.Length());
            const char letter = data.Text()[0];
            ASSERT_TRUE(letter == 'A' || letter == 'B');
            for (std::size_t i = 0; i < data.Length(); ++i) ASSERT_EQ(letter, data.Text()[i]) << "torn at " << i;
        }
        ++reads;
        if (!firstDone) firstDone = first.Wait(0, &firstExit);
        if (!secondDone) secondDone = second.Wait(0, &secondExit);
    }
    if (!firstDone) firstDone = first.Wait(60000, &firstExit);
    if (!secondDone) secondDone = second.Wait(60000, &secondExit);
    ASSERT_TRUE(firstDone && secondDone);
    EXPECT_EQ(0u, firstExit);
    EXPECT_EQ(0u, secondExit);
}

}  // namespace
}  // namespace qor
