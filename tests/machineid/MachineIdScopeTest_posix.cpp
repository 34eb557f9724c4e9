// Linux: the modes of what the manager creates in the machine-wide folder,
// and the user's own stores when the machine's cannot be used. The machine
// store is made unusable the way an ordinary user meets it, but so that it
// holds for root too: its folders are regular files.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "StoreTestSupport.h"
#include "machineid/MachineIdManager.h"
#include "runtime/startup/RuntimeStartup.h"
#include "runtime/trace/Trace.h"

namespace qor {
namespace {

std::string Narrow(const WideString& text) {
    std::string out;
    for (std::size_t i = 0; i < text.Length(); ++i) out += static_cast<char>(text[i]);
    return out;
}

WideString WideOf(const std::string& text) {
    WideString out;
    for (char c : text) out.AppendUnit(static_cast<WideChar>(static_cast<unsigned char>(c)));
    return out;
}

int ModeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text of a REG_SZ value file of the store: type, then UTF-16LE.
std::string StoredText(const std::string& valueFile) {
    const std::string bytes = ReadAll(valueFile);
    std::string text;
    for (std::size_t i = 4; i + 1 < bytes.size() && bytes[i] != 0; i += 2) text += bytes[i];
    return text;
}

class MachineIdStoreScope : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::UseScratchStores();
        ASSERT_GE(RuntimeStartup(), 0);
    }

    void SetUp() override {
        saved_[0] = getenv("QORRL_REGISTRY_ROOT");
        saved_[1] = getenv("XDG_STATE_HOME");
        char pattern[] = "/tmp/qor-scope-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch_ = pattern;
        blocker_ = scratch_ + "/not-a-folder";
        std::ofstream(blocker_) << "x";
        MachineIdHandle manager;
        guid_ = Narrow(manager->InstallationGuid());
        commonFiles_ = Narrow(manager->DataDirectory());
        RemoveCommonFiles();
    }

    void TearDown() override {
        StopTrace();
        setenv("QORRL_REGISTRY_ROOT", saved_[0].c_str(), 1);
        setenv("XDG_STATE_HOME", saved_[1].c_str(), 1);
        RemoveCommonFiles();
        (void)system(("rm -rf '" + scratch_ + "'").c_str());
    }

    // The machine's data directory, or whatever is in its place.
    void RemoveCommonFiles() {
        (void)system(("rm -rf '" + commonFiles_.substr(0, commonFiles_.size() - 1) + "'").c_str());
    }
    // Something in the way of the data directory that no one can replace.
    void BlockCommonFiles() {
        std::string directory = commonFiles_;
        directory.pop_back();  // its trailing separator
        std::ofstream(directory) << "x";
    }

    std::string KeyDirectory(const std::string& registryRoot) const {
        return registryRoot + "/SOFTWARE/Classes/CLSID/{" + guid_ + "} ";
    }

    std::string saved_[2];
    std::string scratch_, blocker_, guid_, commonFiles_;
};

// With umask 077 the data directory and file are still readable by every
// user, and only their owner may change them.
TEST_F(MachineIdStoreScope, MachineDataDirectoryAndFileAreReadableByAllWhateverTheUmask) {
    setenv("QORRL_REGISTRY_ROOT", (scratch_ + "/machine").c_str(), 1);
    const mode_t before = umask(077);
    WideString first, second;
    ResultCode r = 0;
    {
        MachineIdHandle manager;
        r = manager->GetMachineIdParts(first, second);
    }
    umask(before);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(ModeOf(commonFiles_), 0755);
    EXPECT_EQ(ModeOf(commonFiles_ + guid_ + ".dat"), 0644);
    EXPECT_EQ(ModeOf(KeyDirectory(scratch_ + "/machine") + "/=data"), 0644);
}

// Nothing machine-wide can be read or created: the identifier comes from
// the user's own key and data folder (created with their parents), the
// trace says so, and the next start reads the same one there.
TEST_F(MachineIdStoreScope, UnusableMachineStoresGiveTheUsersOwnIdentifier) {
    setenv("QORRL_REGISTRY_ROOT", (blocker_ + "/registry").c_str(), 1);
    BlockCommonFiles();
    const std::string userState = scratch_ + "/home/.local/state";
    setenv("XDG_STATE_HOME", userState.c_str(), 1);
    const std::string trace = scratch_ + "/trace.log";
    StartTrace(WideOf(trace).Text());

    std::string id;
    {
        MachineIdHandle manager;
        WideString first, second;
        ASSERT_EQ(manager->GetMachineIdParts(first, second), 0);
        EXPECT_EQ(manager->Scope(), MachineIdScope::User);
        id = Narrow(first);
    }
    StopTrace();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(StoredText(KeyDirectory(userState + "/qorrl/registry") + "/=data"), id);
    EXPECT_EQ(ReadAll(userState + "/qorrl/Common Files/" + guid_ + ".dat").size(), 96u);
    const std::string lines = ReadAll(trace);
    // The store that failed last: the data directory, which a file is in the way of.
    EXPECT_NE(lines.find("machine_id machine store unusable result=0xE001004F path=\"" + commonFiles_ + "\""),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("the identifier is this user's own store=\"" + userState + "/qorrl/registry\""),
              std::string::npos)
        << lines;

    MachineIdHandle again;
    WideString first, second;
    ASSERT_EQ(again->GetMachineIdParts(first, second), 0);
    EXPECT_EQ(Narrow(first), id);
}

// One machine-wide store that keeps a new identifier is enough: it is
// handed out, and the next start reads it there.
TEST_F(MachineIdStoreScope, ANewIdentifierKeptInTheDataFileAloneIsTheMachines) {
    setenv("QORRL_REGISTRY_ROOT", (blocker_ + "/registry").c_str(), 1);
    setenv("XDG_STATE_HOME", (blocker_ + "/state").c_str(), 1);
    std::string id;
    {
        MachineIdHandle manager;
        WideString first, second;
        ASSERT_EQ(manager->GetMachineIdParts(first, second), 0)
            << std::hex << manager->FailureCause() << " " << Narrow(manager->FailurePath());
        EXPECT_EQ(manager->Scope(), MachineIdScope::Machine);
        id = Narrow(first);
    }
    ASSERT_EQ(id.size(), 32u);
    MachineIdHandle again;
    WideString first, second;
    ASSERT_EQ(again->GetMachineIdParts(first, second), 0);
    EXPECT_EQ(Narrow(first), id);
}

// Neither the machine's stores nor the user's: the manager names the cause.
TEST_F(MachineIdStoreScope, NoUsableStoreAnswersMachineIdUnavailableWithTheFailingStore) {
    setenv("QORRL_REGISTRY_ROOT", (blocker_ + "/registry").c_str(), 1);
    BlockCommonFiles();
    setenv("XDG_STATE_HOME", (blocker_ + "/state").c_str(), 1);
    MachineIdHandle manager;
    WideString first, second;
    EXPECT_EQ(manager->GetMachineIdParts(first, second), rc::kMachineIdUnavailable);
    EXPECT_TRUE(first.IsEmpty());
    EXPECT_LT(manager->FailureCause(), 0);
    EXPECT_EQ(Narrow(manager->FailurePath()).rfind(blocker_ + "/state", 0), 0u) << Narrow(manager->FailurePath());
    EXPECT_EQ(manager->Scope(), MachineIdScope::Machine) << "the next attempt starts with the machine's stores";
    EXPECT_EQ(manager->GetMachineIdParts(first, second), rc::kMachineIdUnavailable)
        << "an identifier kept nowhere is not handed out the second time either";
}

}  // namespace
}  // namespace qor
