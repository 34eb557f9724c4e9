// A save that writes only what changed must leave the file exactly as writing
// it whole would. A long seeded sequence of recordings, worker steps,
// schedule changes, reloads and other processes' writes (some of them putting
// the last-write time back) checks the file's bytes after every step.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "FileTime.h"
#include "StateTestSupport.h"
#include "state/StateStore.h"

namespace qor::test {
namespace {

// A small deterministic generator (splitmix64): the same sequence on every
// platform and standard library.
class Sequence {
public:
    explicit Sequence(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
    bool OneIn(std::uint32_t n) { return Below(n) == 0; }

private:
    std::uint64_t state_;
};

std::string Text(const ByteString& bytes) { return std::string(bytes.Text(), bytes.Length()); }

class StateSpliceTest : public StateFileTest {
protected:
    // The bytes a whole save of `store` writes.
    std::string Whole(const StateStore& store) {
        ByteString bytes;
        EXPECT_EQ(store.WholeFileText(bytes), 0);
        return Text(bytes);
    }

    // Records one regular message from a small set of keys, so that most
    // recordings add to a queued row and counts cross 9, 99 and 999.
    ResultCode RecordRow(StateStore& store, Sequence& random) {
        static const char16_t* const kComponents[] = {u"core", u"core%2Cscan", u"a&b<c>", u"caf\u00E9"};
        const std::int32_t type = static_cast<std::int32_t>(random.Below(4)) - 1;
        // The flag is only given with its value, as the reports pass it.
        const std::int32_t hasExpired = random.OneIn(3) ? 1 : 0;
        const std::uint8_t expired = hasExpired != 0 ? static_cast<std::uint8_t>(random.Below(2)) : 0;
        return store.RecordRegularMessage(type, kComponents[random.Below(4)], u"10", u"1.0", hasExpired, expired);
    }

    // The server's schedule: a UI delay over ten days switches UI actions
    // off and saves at once; -1 switches them on again.
    static void ChangeSchedule(StateStore& store, Sequence& random) {
        switch (random.Below(4)) {
            case 0:
                store.SetNextConnection(random.OneIn(5) ? kNever : random.Next() % 100000000000ULL);
                break;
            case 1:
                store.SetDelay(static_cast<std::int64_t>(random.Next() % (kTenDays * 3)));
                break;
            case 2:
                store.SetUiDelay(random.OneIn(6) ? kTenDays + 1 : -1);
                break;
            default:
                store.SetUiDelay(static_cast<std::int64_t>(random.Next() % kTenDays));
                break;
        }
    }

    // The worker's step for one row, as the engine runs it: reload when
    // another process wrote, remove the row it sent, set the next cycle, save.
    static ResultCode WorkerSendsRow(StateStore& store, Sequence& random) {
        const ResultCode r = store.ReloadIfChanged();
        if (r < 0) return r;
        (void)store.RemoveFirstRegularMessage();
        store.SetNextConnection(132000000000000000ULL + random.Below(1000000000));
        return store.SaveStateFile();
    }

    // Another process writes the file through a store of its own: it loads
    // the file, then records, sends rows or UI actions, or takes a new
    // schedule, and saves. With `keepTime` the last-write time is then put
    // back to the one `store` recorded, as a writer within the same tick
    // leaves it.
    void OtherProcessWrites(StateStore& other, const StateStore& store, Sequence& random, bool keepTime) {
        (void)other.LoadStateFile(path_.Text());
        const int changes = 1 + static_cast<int>(random.Below(3));
        for (int i = 0; i < changes; ++i) {
            switch (random.Below(5)) {
                case 0:
                case 1:
                    ASSERT_EQ(RecordRow(other, random), 0);
                    break;
                case 2:
                    if (other.UiDelay() >= 0) {
                        ASSERT_EQ(other.RecordUiAction(random.Below(1000) * 7, 42), 0);
                    }
                    break;
                case 3:
                    ASSERT_EQ(WorkerSendsRow(other, random), 0);
                    break;
                default:
                    ChangeSchedule(other, random);
                    if (random.OneIn(2)) other.ClearUiActions();
                    ASSERT_EQ(other.SaveStateFile(), 0);
                    break;
            }
        }
        lastWriter_ = Whole(other);
        if (keepTime) {
            ASSERT_TRUE(SetLastWriteTime(file_, store.RecordedWriteTime()));
        }
    }

    // After a reload, the record is what the other process wrote. A UI_DELAY
    // of -1 in the file reads as one hour (UI actions on again).
    static void ExpectRecordOf(const StateStore& store, const StateStore& other) {
        EXPECT_TRUE(store.RegularMessages() == other.RegularMessages());
        EXPECT_TRUE(store.UiActions() == other.UiActions());
        EXPECT_EQ(store.NextConnection(), other.NextConnection());
        EXPECT_EQ(store.Delay(), other.Delay());
        EXPECT_EQ(store.NextUiConnection(), other.NextUiConnection());
        EXPECT_EQ(store.UiDelay(), other.UiDelay() < 0 ? kOneHour : other.UiDelay());
    }

    static std::int64_t QueuedMessages(const StateStore& store) {
        std::int64_t sum = 0;
        for (const auto& row : store.RegularMessages()) sum += row.second;
        return sum;
    }

    std::string lastWriter_;
};

TEST_F(StateSpliceTest, SplicedFileEqualsWholeFileAfterEveryStep) {
    StateStore store;
    ASSERT_EQ(store.LoadStateFile(path_.Text()), rc::kObjectNotFound);
    store.SetUiDelay(kOneHour);
    ASSERT_EQ(store.SaveStateFile(), 0);

    Sequence random(20261222);
    std::int64_t newest = 13000000000000000LL;
    int spliced = 0, saves = 0;
    constexpr int kSteps = 2500;
    for (int step = 0; step < kSteps; ++step) {
        const std::uint32_t kind = random.Below(100);
        SCOPED_TRACE("step " + std::to_string(step) + ", kind " + std::to_string(kind));
        ResultCode r = 0;
        bool saved = true;
        lastWriter_.clear();
        if (kind < 40) {
            // A host's UI action: the newest EPOCH, now and then the same one
            // again or one in the past (a clock set back).
            std::int64_t epoch = newest += 10000 * (1 + random.Below(50));
            if (random.OneIn(8)) epoch = newest;
            if (random.OneIn(10)) epoch = newest - 10000 * random.Below(2000) - 1;
            r = store.RecordUiAction(epoch, static_cast<std::int16_t>(random.Next()));
            saved = r != rc::kUiReportingOff;
        } else if (kind < 70) {
            r = RecordRow(store, random);
        } else if (kind < 76) {
            r = WorkerSendsRow(store, random);
        } else if (kind < 79) {
            // The worker sent the UI actions.
            store.ClearUiActions();
            store.SetNextUiConnection(random.Next());
            r = store.SaveStateFile();
        } else if (kind < 88) {
            ChangeSchedule(store, random);
            r = store.SaveStateFile();
        } else if (kind < 92) {
            // Initialisation: clear, load, save.
            store.ClearRegularMessages();
            store.ClearUiActions();
            (void)store.LoadStateFile(path_.Text());
            r = store.SaveStateFile();
        } else {
            // Another process's write, then this one's next recording or
            // worker step, each of which reloads first.
            StateStore other;
            OtherProcessWrites(other, store, random, kind < 96);
            if (HasFailure()) return;
            EXPECT_EQ(ReadBytes(file_), lastWriter_);
            if (random.OneIn(2)) {
                // Nothing the other process queued is lost.
                r = RecordRow(store, random);
                EXPECT_EQ(QueuedMessages(store), QueuedMessages(other) + 1);
            } else {
                ASSERT_EQ(store.ReloadIfChanged(), 0);
                ExpectRecordOf(store, other);
                r = WorkerSendsRow(store, random);
            }
        }
        ASSERT_EQ(r < 0 ? r : 0, 0);
        ASSERT_EQ(ReadBytes(file_), Whole(store));
        // What the store keeps of its last write is what the file holds, so
        // its next save does not take the file as another process's.
        bool changed = true;
        ASSERT_EQ(store.HasStateFileChanged(changed), 0);
        ASSERT_FALSE(changed);
        if (saved) {
            ++saves;
            if (store.LastSaveSpliced()) ++spliced;
        }
        // Keep the queue within a few thousand actions.
        if (store.UiActions().size() > 3000) store.ClearUiActions();
    }
    // Most saves followed one of this process's own: they were spliced.
    EXPECT_GT(spliced, saves * 3 / 4) << spliced << " of " << saves;
}

// Changes that touch several places of the file in one save: the USAGE line
// and the row after it, whose count gains a digit; rows added and removed;
// actions in the middle and at the end.
TEST_F(StateSpliceTest, OneSaveWithChangesAllOverTheFile) {
    StateStore store;
    StartNewState(store);
    store.SetUiDelay(kOneHour);
    for (int i = 0; i < 9; ++i) ASSERT_EQ(store.RecordRegularMessage(0, u"b", u"10", u"1", 0, 0), 0);
    ASSERT_EQ(store.RecordRegularMessage(1, u"a", u"10", u"1", 0, 0), 0);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(store.RecordUiAction(1000 + 10 * i, static_cast<std::int16_t>(i)), 0);
    ASSERT_TRUE(store.LastSaveSpliced());

    struct Case {
        const char* name;
        void (*change)(StateStore&);
    };
    const Case cases[] = {
        {"usage and the first row, whose count gains a digit",
         [](StateStore& s) {
             RegularMessageRow row;
             ASSERT_EQ(row.Assign(0, u"b", u"10", u"1", 0, 0), 0);
             ASSERT_EQ(s.MergeRegularMessage(row, 1), 0);
             s.SetNextConnection(1);
         }},
        {"rows added around and removed",
         [](StateStore& s) {
             RegularMessageRow row;
             ASSERT_EQ(row.Assign(-5, u"z", u"10", u"1", 1, 1), 0);
             ASSERT_EQ(s.MergeRegularMessage(row, 3), 0);
             ASSERT_EQ(row.Assign(9, u"z", u"10", u"1", 0, 0), 0);
             ASSERT_EQ(s.MergeRegularMessage(row, 1), 0);
             ASSERT_EQ(s.RemoveFirstRegularMessage(), 0);
             ASSERT_EQ(s.RemoveFirstRegularMessage(), 0);
         }},
        {"actions in the middle and at the end, shorter usage",
         [](StateStore& s) {
             ASSERT_EQ(s.AddUiAction(999999, 1), 0);
             ASSERT_EQ(s.AddUiAction(1010, 7), 0);
             ASSERT_EQ(s.AddUiAction(1005, -32768), 0);
             s.SetNextConnection(kNever);
             s.SetDelay(kTenDays);
         }},
        {"nothing", [](StateStore&) {}},
        {"all actions cleared and the first row removed",
         [](StateStore& s) {
             s.ClearUiActions();
             ASSERT_EQ(s.RemoveFirstRegularMessage(), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(store);
        ASSERT_EQ(store.SaveStateFile(), 0);
        EXPECT_TRUE(store.LastSaveSpliced());
        EXPECT_EQ(ReadBytes(file_), Whole(store));
        bool changed = true;
        ASSERT_EQ(store.HasStateFileChanged(changed), 0);
        EXPECT_FALSE(changed);
    }
}

// Rows of many keys added, counted up and removed in random order, one change
// or a batch of them per save, some batches longer than the store names one
// by one (the save then writes the whole file): the short batches' saves are
// spliced, and the file equals the whole file after every save, also read
// back by a new store.
TEST_F(StateSpliceTest, RowsAddedCountedUpAndRemovedInRandomOrder) {
    StateStore store;
    StartNewState(store);
    Sequence random(20270102);
    auto key = [&](RegularMessageRow& row) {
        const std::uint32_t n = random.Below(400);
        const std::u16string components = u"c" + std::u16string(1 + n % 7, u'x') + static_cast<char16_t>(u'a' + n % 26);
        // The flag is only given with its value, as the reports pass it.
        const std::int32_t hasExpired = static_cast<std::int32_t>(n % 2);
        ASSERT_EQ(row.Assign(static_cast<std::int32_t>(n % 5) - 2, components.c_str(), u"10", u"1.0", hasExpired,
                             static_cast<std::uint8_t>(hasExpired * (n / 2 % 2))),
                  0);
    };
    auto queuedRow = [&](RegularMessageRow& row) {
        auto it = store.RegularMessages().begin();
        std::advance(it, random.Below(static_cast<std::uint32_t>(store.RegularMessages().size())));
        ASSERT_EQ(row.Assign(it->first), 0);
    };
    for (int save = 0; save < 600; ++save) {
        SCOPED_TRACE("save " + std::to_string(save));
        const std::uint32_t changes = random.OneIn(20) ? 50 + random.Below(60) : 1 + random.Below(3);
        for (std::uint32_t i = 0; i < changes; ++i) {
            RegularMessageRow row;
            const std::uint32_t kind = random.Below(10);
            if (kind < 4 || store.RegularMessages().empty()) {
                key(row);  // new, or now and then one queued already
                ASSERT_EQ(store.MergeRegularMessage(row, 1 + static_cast<std::int32_t>(random.Below(3))), 0);
            } else if (kind < 7) {
                queuedRow(row);
                ASSERT_EQ(store.MergeRegularMessage(row, static_cast<std::int32_t>(random.Below(1200))), 0);
            } else {
                queuedRow(row);
                ASSERT_EQ(store.RemoveRegularMessage(row), 0);
                // The same row again in the same batch, now and then.
                if (random.OneIn(4)) {
                    ASSERT_EQ(store.MergeRegularMessage(row, 1), 0);
                }
            }
        }
        ASSERT_EQ(store.SaveStateFile(), 0);
        if (changes <= 3) {
            EXPECT_TRUE(store.LastSaveSpliced());
        }
        ASSERT_EQ(ReadBytes(file_), Whole(store));
    }
    StateStore reader;
    ASSERT_EQ(reader.LoadStateFile(path_.Text()), 0);
    EXPECT_TRUE(reader.RegularMessages() == store.RegularMessages());
}

}  // namespace
}  // namespace qor::test
