// An engine set up directly for the report and worker tests: configured,
// with an unnamed engine lock, a state file in a fresh directory and the
// exchange target pointed at an in-process test server.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "engine/ReportEngine.h"
#include "engine/Worker.h"
#include "protocol/TextHelpers.h"
#include "runtime/sync/Clock.h"
#include "state/StateStore.h"
#include "support/HttpTestServer.h"

namespace qor::test {

namespace fs = std::filesystem;

// The pairs of the query inside a recorded request "/?BASE64&z=DIGEST".
std::map<std::string, std::string> QueryPairs(const RecordedRequest& request);

// "200" answer that sets the regular delay to one day.
inline const char* const kOneDayAnswer = "NextCall=86400";

class ReportFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The state file as another process would read it.
    void LoadFileInto(StateStore& store) const;
    std::string FileBytes() const {
        std::ifstream in(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Saves the schedule so that both due times lie in the future except
    // the ones a test sets.
    void SaveSchedule(std::uint64_t nextConnection, std::uint64_t nextUiConnection);
    static std::uint64_t LocalNow() {
        std::uint64_t now = 0;
        EXPECT_EQ(0, GetLocalTimeNow(&now));
        return now;
    }
    // Points the engine at a port where nothing listens.
    void MakeServerUnreachable();

    // Regular report without expiry pair, recorded as the host does.
    void Record(std::int32_t lic, const std::u16string& components);
    // One worker cycle with the given now.
    CycleEnd Cycle(std::uint64_t now) {
        std::uint32_t wait = 0;
        return RunWorkerCycle(engine_, now, wait);
    }
    std::size_t RowsInFile() const {
        StateStore reread;
        LoadFileInto(reread);
        return reread.RegularMessages().size();
    }
    // StopWorker's duration in milliseconds.
    long long TimedStop();

    HttpTestServer server_;
    ReportEngine engine_;
    fs::path dir_;
    fs::path file_;
};

using Worker = ReportFixture;

}  // namespace qor::test
