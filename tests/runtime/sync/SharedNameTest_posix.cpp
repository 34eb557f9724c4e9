// The mapping of mutex names to lock file names on Linux.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "runtime/sync/MutexHolder.h"
#include "runtime/sync/NamedMutex_posix.h"
#include "runtime/sync/TestProcess.h"
#include "support/NamedObjects.h"

namespace qor {
namespace {

std::string Map(const WideString& name) { return SharedObjectNameForMutex(name.Text(), name.Length()); }

TEST(SharedMutexName, ReadableNamesStayReadableAndOthersAreEscaped) {
    const struct {
        const char16_t* name;
        const char* expected;
    } cases[] = {
        {u"Lock-1.a", "/qor-lock-Lock-1.a"},       {u"a/b", "/qor-lock-a_002fb"},
        {u"a_002fb", "/qor-lock-a_005f002fb"},  // '_' is escaped itself, so the two never meet
        {u"\u00e9\u4e2d", "/qor-lock-_00e9_4e2d"}, {u"..", "/qor-lock-.."},
    };
    for (const auto& c : cases) EXPECT_EQ(Map(WideString(c.name)), c.expected);
}

TEST(SharedMutexName, LongNamesAreCutAndHashedTheSameWayEveryTime) {
    WideString a;
    WideString b;
    for (int i = 0; i < 600; ++i) {
        a.AppendUnit(u'\\');
        b.AppendUnit(u'\\');
    }
    b.AppendUnit(u'x');
    const std::string mappedA = Map(a);
    EXPECT_EQ(mappedA.size(), static_cast<std::size_t>(NAME_MAX + 1));
    EXPECT_EQ(mappedA, Map(a));
    EXPECT_NE(mappedA, Map(b));
    EXPECT_EQ(mappedA.find('/', 1), std::string::npos);
}

TEST(SharedMutexName, LongNamedMutexIsShared) {
    std::string name = test::UniqueName("long");
    name.append(400, 'n');
    MutexHolder first;
    MutexHolder second;
    ASSERT_EQ(first.CreateNamed(test::Wide(name)), 0);
    EXPECT_EQ(second.CreateNamed(test::Wide(name)), rc::kObjectExisted);
    test::ForgetNamedMutex(name);
}

// The lock file is opened as the library's other files are: a link or a
// FIFO planted at its name is refused (and left as it was) rather than
// followed or waited on; garbage in a regular file is no obstacle.
TEST(SharedMutexName, LockFileIsARegularFileOfItsOwnAndItsContentIsNoObstacle) {
    const std::string name = test::UniqueName("planted");
    const std::string path = "/dev/shm" + Map(test::Wide(name));
    const std::string target = path + "-target";
    {
        std::ofstream(target) << "keep";
    }
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    MutexHolder linked;
    EXPECT_EQ(linked.CreateNamed(test::Wide(name)), rc::kLinkRefused);
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    MutexHolder fifo;
    EXPECT_EQ(fifo.CreateNamed(test::Wide(name)), rc::kNotRegularFile);
    unlink(path.c_str());
    std::ifstream kept(target);
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "keep");
    unlink(target.c_str());

    {
        std::ofstream(path, std::ios::binary) << std::string(64, '\xFF');
    }
    MutexHolder garbage;
    ASSERT_EQ(garbage.CreateNamed(test::Wide(name)), rc::kObjectExisted);
    EXPECT_EQ(garbage.Wait(0), 0);
    EXPECT_EQ(garbage.Release(), 0);
    test::ForgetNamedMutex(name);
}

// A holder's record names its process: also a child forked after the
// parent had taken a lock names itself, not the parent.
TEST(SharedMutexName, AForkedChildsRecordNamesTheChild) {
    const std::string name = test::UniqueName("forked");
    MutexHolder parent;
    ASSERT_GE(parent.CreateNamed(test::Wide(name)), 0);
    ASSERT_EQ(parent.Wait(0), 0);
    ASSERT_EQ(parent.Release(), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        MutexHolder lock;
        if (lock.CreateNamed(test::Wide(name + "-child")) < 0 || lock.Wait(0) != 0) _exit(2);
        std::ifstream record("/dev/shm" + Map(test::Wide(name + "-child")), std::ios::binary);
        unsigned char bytes[8] = {};
        record.read(reinterpret_cast<char*>(bytes), sizeof bytes);
        const std::uint32_t pid = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<std::uint32_t>(bytes[7]) << 24;
        _exit(pid == static_cast<std::uint32_t>(getpid()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    test::ForgetNamedMutex(name);
    test::ForgetNamedMutex(name + "-child");
}

}  // namespace
}  // namespace qor
