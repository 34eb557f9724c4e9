// Machine-wide stores met by several users of one machine: host processes
// of the built library as root and as the test user that scripts/setup.sh
// creates, each with its own umask, over scratch stores that stand for
// /var/lib/qorrl (QORRL_REGISTRY_ROOT and ALLUSERSPROFILE point there; the
// real one is never touched).
#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "support/ChildProcess.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kHostMilliseconds = 60000;
const char* const kVariables[] = {"QORRL_REGISTRY_ROOT", "ALLUSERSPROFILE", "XDG_STATE_HOME", "QORRL_TRACE"};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int ModeOf(const fs::path& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// The text of the REG_SZ value file "=data" of the one key below `clsid`.
std::string StoredIdentifier(const fs::path& clsid) {
    std::error_code error;
    for (const auto& key : fs::directory_iterator(clsid, error)) {
        const std::string bytes = ReadAll(key.path() / "=data");
        std::string text;
        for (std::size_t i = 4; i + 1 < bytes.size() && bytes[i] != 0; i += 2) text += bytes[i];
        return text;
    }
    return std::string();
}

struct HostRun {
    bool ran = false;
    unsigned init = 1;
    unsigned report = 1;
    std::string id;
};

class MachineStore : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kVariables) {
            const char* value = getenv(name);
            saved_.emplace_back(name, value != nullptr ? value : "");
            hadValue_.push_back(value != nullptr);
        }
        char pattern[] = "/tmp/qor-machine-store-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch_ = pattern;
        ASSERT_EQ(chmod(scratch_.c_str(), 0755), 0);
    }
    void TearDown() override {
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (hadValue_[i])
                setenv(saved_[i].first.c_str(), saved_[i].second.c_str(), 1);
            else
                unsetenv(saved_[i].first.c_str());
        }
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }

    // The tests that need two users run as root, with the test user as the
    // second one.
    bool HaveTwoUsers() {
        const char* name = getenv("QOR_TEST_USER");
        user_ = name != nullptr && *name != 0 ? name : "qor-test";
        const passwd* entry = getpwnam(user_.c_str());
        if (geteuid() != 0 || entry == nullptr) return false;
        uid_ = entry->pw_uid;
        gid_ = entry->pw_gid;
        return true;
    }

    // A folder of the test user's, for its state file, its own stores and
    // its trace.
    fs::path UserHome() {
        const fs::path home = scratch_ / "home";
        fs::create_directory(home);
        EXPECT_EQ(chown(home.c_str(), uid_, gid_), 0);
        return home;
    }

    // The machine store below `folder`, as a package would name it.
    void UseMachineFolder(const fs::path& folder) {
        setenv("QORRL_REGISTRY_ROOT", (folder / "registry").c_str(), 1);
        setenv("ALLUSERSPROFILE", folder.c_str(), 1);
    }

    // One host process with the umask given; `user` empty: this process's.
    HostRun Host(const fs::path& state, const fs::path& ownStores, const fs::path& trace, const std::string& user,
                 mode_t mask) {
        setenv("XDG_STATE_HOME", ownStores.c_str(), 1);
        setenv("QORRL_TRACE", trace.c_str(), 1);
        const mode_t before = umask(mask);
        ChildProcess host;
        std::vector<std::string> arguments = {state.string()};
        if (!user.empty()) arguments.push_back(user);
        const bool started = host.Start("machine_store_host", arguments, true);
        umask(before);
        HostRun run;
        if (!started) return run;
        std::string line;
        char c = 0;
        while (line.size() < 512 && host.Receive(kHostMilliseconds, &c) && c != '\n') line.push_back(c);
        std::uint32_t status = 1;
        if (!host.Wait(kHostMilliseconds, &status) || status != 0) return run;
        std::smatch match;
        if (!std::regex_match(line, match, std::regex(R"(init=([0-9A-F]{8}) report=([0-9A-F]{8}) id=(\S*))")))
            return run;
        run.ran = true;
        run.init = static_cast<unsigned>(std::stoul(match[1].str(), nullptr, 16));
        run.report = static_cast<unsigned>(std::stoul(match[2].str(), nullptr, 16));
        run.id = match[3].str();
        return run;
    }

    fs::path scratch_;
    std::string user_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::vector<std::pair<std::string, std::string>> saved_;
    std::vector<bool> hadValue_;
};

// A machine store that the user may read but not write, prepared by no one:
// the user's host initialises and reports with an identifier of its own
// stores, and the trace says so. The machine store stays as it was.
TEST_F(MachineStore, AUserWhoCannotWriteTheMachineStoreUsesItsOwn) {
    if (!HaveTwoUsers()) GTEST_SKIP() << "run as root with the test user: it runs a host as that user";
    const fs::path machine = scratch_ / "machine";
    fs::create_directory(machine);
    UseMachineFolder(machine);
    const fs::path home = UserHome();
    const fs::path trace = home / "trace.log";

    const HostRun run = Host(home / "state.xml", home / "state", trace, user_, 022);
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.init, 0u);
    EXPECT_EQ(run.report, 0u);
    ASSERT_GT(run.id.size(), 33u) << run.id;
    EXPECT_EQ(run.id[32], '-') << run.id;
    EXPECT_EQ(run.id.substr(0, 32), StoredIdentifier(home / "state/qorrl/registry/SOFTWARE/Classes/CLSID"));
    EXPECT_TRUE(fs::is_empty(machine));
    const std::string lines = ReadAll(trace);
    EXPECT_NE(lines.find("machine_id machine store unusable"), std::string::npos) << lines;
    EXPECT_NE(lines.find("the identifier is this user's own store=\"" + (home / "state/qorrl/registry").string()),
              std::string::npos)
        << lines;
}

// The machine folder at mode 1777, as /var/tmp is: a first user with umask
// 077 creates the stores, and a second user still reads the identifier
// there (it cannot change it).
TEST_F(MachineStore, AfterAFirstUserWithUmask077ASecondUserInitialisesWithTheSameIdentifier) {
    if (!HaveTwoUsers()) GTEST_SKIP() << "run as root with the test user: it runs a host as that user";
    const fs::path shared = scratch_ / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    UseMachineFolder(shared);
    const fs::path rootFolder = scratch_ / "root";
    fs::create_directory(rootFolder);

    const HostRun first = Host(rootFolder / "state.xml", rootFolder / "state", rootFolder / "trace.log", "", 077);
    ASSERT_TRUE(first.ran);
    ASSERT_EQ(first.init, 0u);
    EXPECT_EQ(ModeOf(shared / "registry"), 0755);
    EXPECT_EQ(ModeOf(shared / "Common Files"), 0755);

    const fs::path home = UserHome();
    const HostRun second = Host(home / "state.xml", home / "state", home / "trace.log", user_, 077);
    ASSERT_TRUE(second.ran);
    EXPECT_EQ(second.init, 0u);
    EXPECT_EQ(second.report, 0u);
    EXPECT_EQ(second.id.substr(0, 33), first.id.substr(0, 33));
    EXPECT_EQ(ReadAll(home / "trace.log").find("machine store unusable"), std::string::npos);
}

// A state file that the user may read but not write (another user's, in
// another user's folder): initialisation answers "not written", and the
// trace names the state step, the path and the system's refusal.
TEST_F(MachineStore, AStateFileTheUserCannotWriteFailsInitialisationWithItsCode) {
    if (!HaveTwoUsers()) GTEST_SKIP() << "run as root with the test user: it runs a host as that user";
    const fs::path shared = scratch_ / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    UseMachineFolder(shared);
    const fs::path foreign = scratch_ / "foreign";
    fs::create_directory(foreign);
    const fs::path state = foreign / "state.xml";
    std::ofstream(state) << "<ROOT/>";
    ASSERT_EQ(chmod(state.c_str(), 0644), 0);
    const fs::path home = UserHome();
    const HostRun run = Host(state, home / "state", home / "trace.log", user_, 022);
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.init, 0xE0010058u);
    const std::string lines = ReadAll(home / "trace.log");
    EXPECT_NE(lines.find("init result=0xE0010058 failed=state path=\"" + state.string() + "\" cause=0xE0010058"),
              std::string::npos)
        << lines;
    EXPECT_EQ(ReadAll(state), "<ROOT/>");
}

// No store of the machine or of the user can be used (their folders are
// regular files, which holds for root as well): initialisation answers the
// machine identifier's code, and the trace names the step, the store that
// failed last and its result.
TEST_F(MachineStore, NoUsableIdentifierStoreFailsInitialisationWithItsCode) {
    const fs::path blocker = scratch_ / "not-a-folder";
    std::ofstream(blocker) << "x";
    UseMachineFolder(blocker / "machine");
    const fs::path trace = scratch_ / "trace.log";
    const HostRun run = Host(scratch_ / "state.xml", blocker / "state", trace, "", 022);
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.init, 0xE0010210u);
    const std::string lines = ReadAll(trace);
    const std::string expected = "init result=0xE0010210 failed=machine_id path=\"" +
                                 (blocker / "state/qorrl/Common Files/").string() + "\" cause=0x";
    EXPECT_NE(lines.find(expected), std::string::npos) << lines;
    EXPECT_FALSE(fs::exists(scratch_ / "state.xml")) << "initialisation stopped before the state file";
}

}  // namespace
}  // namespace qor::test
