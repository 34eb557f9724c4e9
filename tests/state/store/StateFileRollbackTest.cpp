// The rollback record: a save killed during its in-place write leaves new
// bytes up to some point and old ones after it; the next store that touches
// the file writes the old bytes back from the record. Records that do not fit
// the file are removed without effect, and a save that cannot make a record
// goes on without one.
#include <gtest/gtest.h>

#include "StateTestSupport.h"
#include "TestEnvironment.h"
#include "runtime/base/LittleEndian.h"
#include "runtime/crypto/Crc32.h"
#include "state/StateFileLocation.h"
#include "state/StateFileRollback.h"
#include "state/StateStore.h"

namespace qor::test {
namespace {

RegularMessageRow Row(std::int32_t licenseType, const std::u16string& components) {
    RegularMessageRow row;
    row.licenseType = licenseType;
    row.components = WideString(reinterpret_cast<const WideChar*>(components.c_str()), components.size());
    return row;
}

// The user's own folder, for the life of the object.
class UserFolder {
public:
    explicit UserFolder(const fs::path& folder) {
        const char* saved = std::getenv(kVariable);
        had_ = saved != nullptr;
        if (had_) saved_ = saved;
        SetVariable(kVariable, folder.string().c_str());
    }
    ~UserFolder() {
        if (had_)
            SetVariable(kVariable, saved_.c_str());
        else
            RemoveVariable(kVariable);
    }

private:
#ifdef _WIN32
    static constexpr const char* kVariable = "LOCALAPPDATA";
#else
    static constexpr const char* kVariable = "XDG_STATE_HOME";
#endif
    bool had_ = false;
    std::string saved_;
};

class StateRollbackTest : public StateFileTest {
protected:
    void SetUp() override {
        StateFileTest::SetUp();
        record_ = file_;
        record_ += ".rollback";
    }

    // A file of `rows` rows, saved by a store; its bytes are returned.
    std::string SaveRows(int rows) {
        fs::remove(file_);
        StateStore store;
        EXPECT_EQ(store.LoadStateFile(path_.Text()), rc::kObjectNotFound);
        store.SetNextConnection(kNever);
        for (int i = 1; i <= rows; ++i) EXPECT_EQ(store.MergeRegularMessage(Row(i, u"old" + std::u16string(200, u'o')), 1), 0);
        EXPECT_EQ(store.SaveStateFile(), 0);
        return ReadBytes(file_);
    }

    fs::path record_;
};

// A record file that no recovery takes: gone, emptied, or its first bytes zero.
bool IsVoid(const fs::path& record) {
    if (!fs::exists(record)) return true;
    const std::string bytes = ReadBytes(record);
    return bytes.size() < 8 || bytes.compare(0, 8, std::string(8, '\0')) == 0;
}

std::string Replace(const std::string& bytes, std::size_t at, const std::string& with) {
    std::string out = bytes;
    out.replace(at, with.size(), with);
    return out;
}

// What the killed save left and whether the next store writes the old bytes
// back.
struct LeftOver {
    const char* name;
    // The file after the kill, from the old bytes and the save's new ones.
    std::string (*file)(const std::string& old, const std::string& now, std::size_t from);
    // The record, as the save wrote it (or cut short).
    bool recordComplete;
    bool writtenBack;
};

std::string TornAtAPage(const std::string& old, const std::string& now, std::size_t) {
    return now.substr(0, 8192) + old.substr(8192);
}
std::string Completed(const std::string&, const std::string& now, std::size_t) { return now; }
std::string Untouched(const std::string& old, const std::string&, std::size_t) { return old; }
std::string RewrittenBySomeoneElse(const std::string& old, const std::string& now, std::size_t) {
    return Replace(now.substr(0, 8192) + old.substr(8192), 30, "X");
}
std::string CutShort(const std::string& old, const std::string& now, std::size_t from) { return now.substr(0, from + 10); }

const LeftOver kLeftOvers[] = {
    {"torn at a page", TornAtAPage, true, true},
    {"written whole, record not yet removed", Completed, true, true},
    {"killed before the in-place write", Untouched, true, true},
    {"record cut short by the kill", TornAtAPage, false, false},
    {"file rewritten since, before the change", RewrittenBySomeoneElse, true, false},
    {"file shorter than either size", CutShort, true, false},
};

TEST_F(StateRollbackTest, TheNextStoreWritesTheOldBytesBackWhereTheRecordFits) {
    for (const auto& c : kLeftOvers) {
        SCOPED_TRACE(c.name);
        const std::string old = SaveRows(100);
        // The save that is killed: a row before all others, so that it
        // rewrites everything after the USAGE line.
        StateStore writer;
        ASSERT_EQ(writer.LoadStateFile(path_.Text()), 0);
        ASSERT_EQ(writer.MergeRegularMessage(Row(-1, u"new"), 1), 0);
        ByteString composed;
        ASSERT_EQ(writer.WholeFileText(composed), 0);
        const std::string now(composed.Text(), composed.Length());
        // The save rewrites from its first changed byte (the USAGE line: the
        // file's UI_DELAY of -1 loads as one hour).
        std::size_t from = 0;
        while (from < old.size() && old[from] == now[from]) ++from;
        ASSERT_LT(from, 8192u);

        RollbackPlaces places;
        StateFileRollback rollback;
        ASSERT_TRUE(rollback.Write(places, path_, false, old.data(), old.size(), from, old.size(), now.size()));
        ASSERT_TRUE(fs::exists(record_));
        if (!c.recordComplete) {
            // The tail's last byte never arrived.
            std::string bytes = ReadBytes(record_);
            bytes.back() ^= 0x55;
            WriteBytes(record_, bytes);
        }
        const std::string left = c.file(old, now, from);
        WriteBytes(file_, left);

        StateStore next;
        const ResultCode loaded = next.LoadStateFile(path_.Text());
        EXPECT_TRUE(IsVoid(record_));
        if (c.writtenBack) {
            EXPECT_EQ(loaded, 0);
            EXPECT_TRUE(ReadBytes(file_) == old);
            EXPECT_EQ(next.RegularMessages().size(), 100u);
        } else {
            EXPECT_TRUE(ReadBytes(file_) == left);
        }
    }
}

// The recording operations and the worker's check find a record too: a
// process that saved last and meets a record of another's killed save
// reloads what was written back.
TEST_F(StateRollbackTest, TheChangeCheckAppliesARecordAndReportsAChange) {
    StateStore store;
    ASSERT_EQ(store.LoadStateFile(path_.Text()), rc::kObjectNotFound);
    store.SetNextConnection(kNever);
    for (int i = 1; i <= 50; ++i) ASSERT_EQ(store.MergeRegularMessage(Row(i, std::u16string(300, u'r')), 1), 0);
    ASSERT_EQ(store.SaveStateFile(), 0);
    const std::string old = ReadBytes(file_);
    RollbackPlaces places;
    StateFileRollback rollback;
    ASSERT_TRUE(rollback.Write(places, path_, false, old.data(), old.size(), 200, 200 + 4096, old.size()));
    WriteBytes(file_, old.substr(0, 200) + std::string(4096, 'z') + old.substr(200 + 4096));

    bool changed = false;
    ASSERT_EQ(store.HasStateFileChanged(changed), 0);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(ReadBytes(file_) == old);
    EXPECT_TRUE(IsVoid(record_));
    ASSERT_EQ(store.RecordRegularMessage(Row(0, u"after")), 0);
    EXPECT_EQ(store.RegularMessages().size(), 51u);
}

// A completed save leaves a void record and the bytes it always wrote; where
// no record can be made (here a folder stands at its name, and the user has
// no folder either), it saves all the same.
TEST_F(StateRollbackTest, ACompletedSaveLeavesItsBytesOnlyAndNeedsNoRecord) {
    SaveRows(20);
    UserFolder none(dir_ / "no-such-folder");
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "no record possible" : "record beside the file");
        if (blocked) {
            fs::remove(record_);  // the void record the saves before left
            fs::create_directories(record_ / "inside");
        }
        StateStore store;
        ASSERT_EQ(store.LoadStateFile(path_.Text()), 0);
        ASSERT_EQ(store.RecordRegularMessage(Row(-5, blocked ? u"blocked" : u"free")), 0);
        ASSERT_EQ(store.RecordRegularMessage(Row(-6, u"spliced")), 0);
        EXPECT_TRUE(store.LastSaveSpliced());
        ByteString composed;
        ASSERT_EQ(store.WholeFileText(composed), 0);
        EXPECT_TRUE(ReadBytes(file_) == std::string(composed.Text(), composed.Length()));
        EXPECT_TRUE(fs::exists(record_));
        if (!blocked) {
            EXPECT_TRUE(IsVoid(record_));
        }
    }
}

// A record as the format before wrote it: head first, its check value over
// the name and all the old bytes. One left by a killed save of that format
// is still written back.
std::string RecordOfTheFormatBefore(const WideString& path, const std::string& old, std::size_t from) {
    WideString lockName;
    EXPECT_EQ(DeriveLockName(path.Text(), lockName), 0);
    std::string name;
    for (std::size_t i = 0; i < lockName.Length(); ++i) {
        name += static_cast<char>(lockName.Text()[i] & 0xFF);
        name += static_cast<char>(lockName.Text()[i] >> 8);
    }
    const std::size_t first = from < 256 ? from : 256;
    const std::size_t next = from - first < 256 ? first : from - 256;
    unsigned char head[56] = {'Q', 'O', 'R', 'S', 'R', 'B', '2', '\n'};
    PutLittleEndian<8>(head + 8, from);
    PutLittleEndian<8>(head + 16, old.size());
    PutLittleEndian<8>(head + 24, old.size());
    PutLittleEndian<8>(head + 32, old.size());
    PutLittleEndian<4>(head + 40, Crc32Update(Crc32OfBytes(old.data(), first), old.data() + next, from - next));
    PutLittleEndian<4>(head + 44, Crc32Update(Crc32OfBytes(name.data(), name.size()), old.data() + from,
                                              old.size() - from));
    PutLittleEndian<4>(head + 48, lockName.Length());
    PutLittleEndian<4>(head + 52, Crc32OfBytes(head, 52));
    return std::string(reinterpret_cast<const char*>(head), sizeof head) + name + old.substr(from);
}

TEST_F(StateRollbackTest, ARecordOfTheFormatBeforeIsWrittenBack) {
    const std::string old = SaveRows(100);
    const std::size_t from = 300;
    for (const bool intact : {true, false}) {
        SCOPED_TRACE(intact ? "intact" : "its last byte never arrived");
        std::string record = RecordOfTheFormatBefore(path_, old, from);
        if (!intact) record.back() ^= 0x55;
        WriteBytes(record_, record);
        const std::string torn = Replace(old, from, std::string(5000, 'z'));
        WriteBytes(file_, torn);
        StateStore next;
        (void)next.LoadStateFile(path_.Text());
        EXPECT_TRUE(ReadBytes(file_) == (intact ? old : torn));
        EXPECT_TRUE(IsVoid(record_));
        WriteBytes(file_, old);
    }
}

// Where the state file's folder takes no record, the user's own folder does,
// and the next store finds it there.
TEST_F(StateRollbackTest, WithoutRoomBesideTheFileTheRecordGoesToTheUsersFolder) {
    const std::string old = SaveRows(30);
    fs::remove(record_);  // the void record the saves before left
    fs::create_directories(record_ / "inside");
    const fs::path user = dir_ / "user";
    fs::create_directories(user);
    UserFolder folder(user);

    RollbackPlaces places;
    StateFileRollback rollback;
    EXPECT_TRUE(rollback.Write(places, path_, false, old.data(), old.size(), 100, old.size(), old.size()));
    EXPECT_EQ(std::distance(fs::directory_iterator(user), fs::directory_iterator()), 1);
    WriteBytes(file_, old.substr(0, 4096) + std::string(100, 'z') + old.substr(4196));
    StateStore next;
    EXPECT_EQ(next.LoadStateFile(path_.Text()), 0);
    EXPECT_TRUE(ReadBytes(file_) == old);
    EXPECT_TRUE(IsVoid(fs::directory_iterator(user)->path()));
}

}  // namespace
}  // namespace qor::test
