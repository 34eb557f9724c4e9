// Hosts killed at random moments while they save: after every kill the state
// file must load, and every recording whose call had returned must be in it,
// by key and count. Two workloads: one where each recording inserts a row
// before all others in a file of several hundred KiB, so that every save
// rewrites the file's tail; and a small one of five keys and UI actions,
// whose writes rarely span more than one page.
//
// Each round prepares a fresh file, starts save_kill_host, lets it complete a
// random number of recordings (up to 400) and kills it during the next one:
// in half the rounds at a random moment of it, in the other half as soon as
// the file's last-write time moves, that is while its in-place write goes
// on; one round in ten kills the host while it initialises. The faults of
// all rounds are counted and printed, then
// checked. QOR_RELIABILITY_SAVE_KILLS sets the rounds per workload.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "state/StateStore.h"
#include "stress/StateFileProbe.h"
#include "support/ChildProcess.h"

namespace qor::test {
namespace {

constexpr std::uint32_t kHostMilliseconds = 60000;
constexpr int kFillerRows = 500;
constexpr unsigned kMostRecordings = 400;

unsigned Rounds() {
    const char* value = std::getenv("QOR_RELIABILITY_SAVE_KILLS");
    return value != nullptr && *value != '\0' ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : 12;
}

WideString WidePath(const std::string& path) {
    WideString wide;
    for (const char c : path) (void)wide.AppendUnit(static_cast<WideChar>(static_cast<unsigned char>(c)));
    return wide;
}

WideString Text(const std::string& ascii) { return WidePath(ascii); }

// The key a host's regular report has (application id and version of
// HostExports::Initialize).
RegularMessageRow HostRow(std::int32_t licenseType, const std::string& components) {
    RegularMessageRow row;
    row.licenseType = licenseType;
    row.components = Text(components);
    row.applicationId = Text("120");
    row.productVersion = Text("2013%2E0%2E1");  // as the library encodes it
    return row;
}

std::string FillerComponents(int i) { return "filler" + std::to_string(i) + std::string(1200, 'f'); }
const std::string kTailComponents = "tail" + std::string(1000, 't');

std::int32_t CountOf(const StateStore& store, const RegularMessageRow& row) {
    const auto found = store.RegularMessages().find(row);
    return found == store.RegularMessages().end() ? 0 : found->second;
}

struct Workload {
    const char* name;
    ResultCode (*prepare)(const std::string& path);
    // What the file lacks after `completed` recordings returned (the next one
    // may or may not be in it); empty when it holds what it must.
    std::string (*check)(const StateStore& store, unsigned completed);
};

ResultCode PrepareTail(const std::string& path) {
    StateStore store;
    ResultCode r = store.LoadStateFile(WidePath(path).Text());
    if (r < 0 && r != rc::kObjectNotFound) return r;
    for (int i = 1; i <= kFillerRows; ++i) {
        r = store.MergeRegularMessage(HostRow(i, FillerComponents(i)), 1);
        if (r < 0) return r;
    }
    return store.SaveStateFile();
}

std::string CheckTail(const StateStore& store, unsigned completed) {
    for (int i = 1; i <= kFillerRows; ++i)
        if (CountOf(store, HostRow(i, FillerComponents(i))) != 1) return "filler row " + std::to_string(i);
    for (unsigned k = 1; k <= completed; ++k)
        if (CountOf(store, HostRow(-static_cast<std::int32_t>(k), kTailComponents)) != 1)
            return "completed row " + std::to_string(k) + " of " + std::to_string(completed);
    const std::size_t rows = store.RegularMessages().size();
    const std::size_t inFlight = CountOf(store, HostRow(-static_cast<std::int32_t>(completed + 1), kTailComponents));
    if (inFlight > 1 || rows != kFillerRows + completed + inFlight) return "rows that no call recorded";
    return "";
}

std::string CheckSmall(const StateStore& store, unsigned completed) {
    // Recording j: even j the row (j / 2) % 5, odd j the UI action (j / 2).
    std::int32_t expected[5] = {0, 0, 0, 0, 0};
    for (unsigned j = 0; j < completed; j += 2) ++expected[(j / 2) % 5];
    const bool nextIsRow = completed % 2 == 0;
    for (int t = 0; t < 5; ++t) {
        const std::int32_t count = CountOf(store, HostRow(t, "small"));
        const bool mayHaveOneMore = nextIsRow && static_cast<int>((completed / 2) % 5) == t;
        if (count < expected[t] || count > expected[t] + (mayHaveOneMore ? 1 : 0))
            return "row " + std::to_string(t) + " counts " + std::to_string(count) + ", " +
                   std::to_string(expected[t]) + " completed";
    }
    std::vector<bool> seen(kMostRecordings, false);
    for (const auto& action : store.UiActions())
        if (action.second >= 0 && static_cast<unsigned>(action.second) < seen.size()) seen[action.second] = true;
    const unsigned actions = completed / 2;
    for (unsigned id = 0; id < actions; ++id)
        if (!seen[id]) return "completed UI action " + std::to_string(id) + " of " + std::to_string(actions);
    if (store.UiActions().size() > actions + (nextIsRow ? 0 : 1)) return "UI actions that no call recorded";
    return "";
}

const Workload kWorkloads[] = {
    {"tail", PrepareTail, CheckTail},
    {"small", PrepareStateFile, CheckSmall},
};

void Spin(std::chrono::steady_clock::duration span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
    }
}

void WaitForWriteTimeToMove(const std::string& path, std::chrono::steady_clock::duration most) {
    std::error_code error;
    const auto before = std::filesystem::last_write_time(path, error);
    const auto end = std::chrono::steady_clock::now() + most;
    while (std::chrono::steady_clock::now() < end) {
        const auto now = std::filesystem::last_write_time(path, error);
        if (!error && now != before) return;
    }
}

class SaveKill : public ::testing::TestWithParam<Workload> {};

TEST_P(SaveKill, EveryCompletedRecordingSurvivesAKillAtAnyMoment) {
    const Workload& workload = GetParam();
    const unsigned rounds = Rounds();
    ScratchFolder folder(std::string("save-kill-") + workload.name);
    const std::string state = folder.File("state.xml");
    std::mt19937 random(20270102);
    auto initTime = std::chrono::steady_clock::duration(std::chrono::milliseconds(50));
    auto recordingTime = std::chrono::steady_clock::duration(std::chrono::microseconds(200));
    unsigned faults = 0, malformed = 0, missing = 0, inFlightKept = 0, duringInit = 0;
    std::uint64_t completedTotal = 0;
    std::string firstFault;
    for (unsigned round = 0; round < rounds; ++round) {
        std::error_code ignored;
        std::filesystem::remove(state, ignored);
        ASSERT_EQ(0, workload.prepare(state)) << "round " << round;
        ChildProcess host;
        ASSERT_TRUE(host.Start("save_kill_host", {workload.name, "state=" + state}, true));
        const auto started = std::chrono::steady_clock::now();
        unsigned completed = 0;
        bool initialised = false;
        char c = 0;
        auto take = [&](char byte) {
            if (byte == 'i') initialised = true;
            if (byte == 'r' || byte == 'u') ++completed;
            if (byte == 'x') ADD_FAILURE() << "round " << round << ": a recording failed";
        };
        if (round % 10 == 9) {
            Spin(std::chrono::steady_clock::duration(random() % (initTime.count() + 1)));
        } else {
            ASSERT_TRUE(host.Receive(kHostMilliseconds, &c) && c == 'i') << "round " << round;
            take(c);
            initTime = std::chrono::steady_clock::now() - started;
            const unsigned wanted = random() % (kMostRecordings + 1);
            const auto first = std::chrono::steady_clock::now();
            while (completed < wanted && host.Receive(kHostMilliseconds, &c)) take(c);
            ASSERT_EQ(wanted, completed) << "round " << round;
            if (completed > 0) recordingTime = (std::chrono::steady_clock::now() - first) / completed;
            if (round % 2 == 0) {
                // At a random moment of the next recording.
                Spin(std::chrono::steady_clock::duration(random() % (recordingTime.count() + 1)));
            } else {
                // Right after its in-place write began: the file's last-write
                // time moves as the first bytes go in.
                WaitForWriteTimeToMove(state, 3 * recordingTime);
            }
        }
        ASSERT_TRUE(host.Kill());
        while (host.Receive(0, &c)) take(c);
        if (!initialised) ++duringInit;
        completedTotal += completed;

        StateStore store;
        const ResultCode load = store.LoadStateFile(WidePath(state).Text());
        std::string fault = load != 0 ? "the file loads with " + std::to_string(load) : workload.check(store, completed);
        if (load != 0) ++malformed;
        if (load == 0 && !fault.empty()) ++missing;
        if (!fault.empty()) {
            ++faults;
            if (firstFault.empty()) firstFault = "round " + std::to_string(round) + ": " + fault;
        } else if (workload.check == CheckTail &&
                   store.RegularMessages().size() == static_cast<std::size_t>(kFillerRows) + completed + 1) {
            ++inFlightKept;
        }
    }
    std::printf("%s: %u kills (%u while initialising), %llu completed recordings, %u faults (%u files that do not "
                "load, %u without a completed recording), %u recordings in flight kept\n",
                workload.name, rounds, duringInit, static_cast<unsigned long long>(completedTotal), faults, malformed,
                missing, inFlightKept);
    EXPECT_EQ(0u, faults) << firstFault;
}

INSTANTIATE_TEST_SUITE_P(Workloads, SaveKill, ::testing::ValuesIn(kWorkloads),
                         [](const ::testing::TestParamInfo<Workload>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qor::test
