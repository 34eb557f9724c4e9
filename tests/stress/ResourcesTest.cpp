// 100,000 exported calls in a loop, the engine created and destroyed again
// every few thousand: the process's handles (or descriptors) and the heap
// the library allocates from end where they started. LeakSanitizer in the
// ASan build also checks the exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "stress/HostExports.h"
#include "stress/HostPlatform.h"
#include "stress/StateFileProbe.h"
#include "support/HttpTestServer.h"

namespace qor::test {
namespace {

constexpr unsigned kCallsPerEngine = 5000;
// Far more than caches and the heap's own bookkeeping hold, far less than
// one byte lost per call.
constexpr std::int64_t kHeapSlack = 64 * 1024;

unsigned Calls() {
    const char* value = std::getenv("QOR_RELIABILITY_CALLS");
    return value != nullptr && *value != '\0' ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : 100000u;
}

class ExportLoop {
public:
    ExportLoop(HostExports& exports, ScratchFolder& folder, std::uint16_t port)
        : exports_(exports), folder_(folder), port_(port) {}

    // Initialises an engine on a new state file, so the queue stays short.
    void StartEngine() {
        const std::string state = folder_.File("state" + std::to_string(engines_++ % 4) + ".xml");
        std::remove(state.c_str());
        ASSERT_EQ(0, PrepareStateFile(state));
        ASSERT_EQ(0, exports_.Initialize(state, port_, true));
        onEngine_ = 0;
    }
    // Runs `count` exported calls, a new engine every few thousand, and an
    // event now and then.
    void Run(unsigned count) {
        for (unsigned i = 0; i < count; ++i, ++calls_, ++onEngine_) {
            if (onEngine_ == kCallsPerEngine) {
                ASSERT_EQ(0, exports_.destroy());
                StartEngine();
            }
            ASSERT_GE(One(calls_), 0) << "call " << calls_;
        }
    }
    void End() { ASSERT_EQ(0, exports_.destroy()); }

private:
    QorRLResult One(unsigned call) {
        const QorRLChar* text = nullptr;
        uint16_t port = 0;
        char buffer[128];
        uint32_t required = 0;
        switch (call % 8) {
            case 0:
                return exports_.machineId(&text);
            case 1:
                return exports_.machineId2(buffer, sizeof buffer, &required);
            case 2:
                return exports_.serverInfo(&text, &port);
            case 3:
                return exports_.serverInfo2(buffer, sizeof buffer, &required, &port);
            case 4:
                return exports_.regular(static_cast<int32_t>(call % 3), Wide(u"resources"));
            case 5:
                return exports_.uiAction(static_cast<int32_t>(call));
            case 6:
                // Nothing listens: the event's exchange fails, as it may.
                if (call % 64 == 6) (void)exports_.event(2, 1, Wide(u"resources"));
                return 0;
            default:
                return exports_.machineId2(buffer, 1, &required) == QORRL_E_BUFFER_TOO_SMALL ? 0 : -1;
        }
    }

    HostExports& exports_;
    ScratchFolder& folder_;
    std::uint16_t port_;
    unsigned calls_ = 0;
    unsigned onEngine_ = 0;
    unsigned engines_ = 0;
};

TEST(ExportLoop, HundredThousandCallsLeakNoHandlesAndNoMemory) {
    const unsigned calls = Calls();
    ASSERT_GE(calls, 2 * kCallsPerEngine);
    ScratchFolder folder("resources");
    // Nothing listens at the proxy's port: events and the worker's sends
    // fail at once, and no server in this process holds memory or handles
    // of its own while the figures are taken.
    HttpTestServer server;
    ASSERT_TRUE(server.Start());
    const std::uint16_t port = server.Port();
    server.Stop();
    HostExports& exports = LoadedOnce();
    ASSERT_NE(nullptr, exports.library);
    ExportLoop loop(exports, folder, port);

    // The first engine warms up what lives as long as the process (the
    // machine identifier, the HTTP client's own state). Both figures are
    // taken without an engine.
    // Under WinINet an event's request runs on a thread of its own, which
    // still closes its handles after the call has its answer; the figures
    // are taken once every such thread has ended (natively there are none).
    const ModuleRange image = RangeOfLibrary(exports.library);
    loop.StartEngine();
    loop.Run(kCallsPerEngine);
    loop.End();
    ASSERT_LE(WaitForThreadsStartedIn(image, 10000), 0);
    const int handlesBefore = ProcessHandleCount();
    const std::int64_t heapBefore = HeapBytesInUse();
    loop.StartEngine();
    loop.Run(calls - kCallsPerEngine);
    loop.End();
    ASSERT_LE(WaitForThreadsStartedIn(image, 10000), 0);
    const int handlesAfter = ProcessHandleCount();
    const std::int64_t heapAfter = HeapBytesInUse();
    std::printf("%u exported calls: handles %d -> %d, heap bytes %lld -> %lld\n", calls, handlesBefore, handlesAfter,
                static_cast<long long>(heapBefore), static_cast<long long>(heapAfter));
    EXPECT_EQ(handlesBefore, handlesAfter);
    if (heapBefore >= 0) {
        EXPECT_LE(heapAfter, heapBefore + kHeapSlack);
    }
}

}  // namespace
}  // namespace qor::test
