// The initialisation exports and the getters, through the built library.
// Initialisation stops after configuration, the internet handle and the
// server choice (the rest of the sequence is not available yet), so it must
// answer 0xE001003C and leave no engine behind.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "api/ReportLibrary.h"
#include "engine/LibraryLoader.h"

namespace {

using Init3 = QorRLResult(QORRL_CALL*)(const QorRLChar*, const QorRLChar*, const QorRLChar*, const QorRLChar*,
                                       int32_t, const QorRLChar*, uint32_t, const QorRLChar*, const QorRLChar*,
                                       int32_t);
using Init1 = QorRLResult(QORRL_CALL*)(const QorRLChar*, const QorRLChar*, const QorRLChar*, int32_t,
                                       const QorRLChar*, uint32_t, const QorRLChar*, const QorRLChar*);
using Init2 = QorRLResult(QORRL_CALL*)(const QorRLChar*, const QorRLChar*, const QorRLChar*, const QorRLChar*,
                                       int32_t, const QorRLChar*, uint32_t, const QorRLChar*, const QorRLChar*);
using Destroy = QorRLResult(QORRL_CALL*)();
using RegularReport = QorRLResult(QORRL_CALL*)(int32_t, const QorRLChar*);
using RegularReport2 = QorRLResult(QORRL_CALL*)(int32_t, const QorRLChar*, int32_t);
using EventReport = QorRLResult(QORRL_CALL*)(int32_t, int32_t, const QorRLChar*);
using EventReport2 = QorRLResult(QORRL_CALL*)(int32_t, int32_t, const QorRLChar*, int32_t);
using UiActionReport = QorRLResult(QORRL_CALL*)(int32_t);
using GetServerInfo = QorRLResult(QORRL_CALL*)(const QorRLChar**, uint16_t*);
using GetMachineId2 = QorRLResult(QORRL_CALL*)(char*, uint32_t, uint32_t*);
using GetServerInfo2 = QorRLResult(QORRL_CALL*)(char*, uint32_t, uint32_t*, uint16_t*);
using GetMachineId = QorRLResult(QORRL_CALL*)(const QorRLChar**);

constexpr QorRLResult kNotAvailable = static_cast<QorRLResult>(0xE001003Cu);

const QorRLChar* W(const char16_t* text) { return reinterpret_cast<const QorRLChar*>(text); }

class Exports : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = qor::test::OpenReportLibrary(QOR_REPORT_LIBRARY_PATH);
        ASSERT_NE(nullptr, library_) << QOR_REPORT_LIBRARY_PATH;
        init3_ = reinterpret_cast<Init3>(qor::test::ReportLibrarySymbol(library_, "QorRLInitialization3"));
        init1_ = reinterpret_cast<Init1>(qor::test::ReportLibrarySymbol(library_, "QorRLInitialization"));
        destroy_ = reinterpret_cast<Destroy>(qor::test::ReportLibrarySymbol(library_, "QorRLDestroy"));
        server2_ = reinterpret_cast<GetServerInfo2>(qor::test::ReportLibrarySymbol(library_, "QorRLGetServerInfo2"));
        machineId_ = reinterpret_cast<GetMachineId>(qor::test::ReportLibrarySymbol(library_, "QorRLGetMachineId"));
        ASSERT_TRUE(init3_ && init1_ && destroy_ && server2_ && machineId_);
    }

    template <typename Function>
    Function Symbol(const char* name) {
        auto* f = reinterpret_cast<Function>(qor::test::ReportLibrarySymbol(library_, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    void TearDown() override {
        if (library_ != nullptr) qor::test::CloseReportLibrary(library_);
    }

    void ExpectNoEngine() {
        char buffer[8] = "x";
        uint32_t required = 7;
        uint16_t port = 7;
        EXPECT_EQ(QORRL_E_NO_ENGINE, server2_(buffer, sizeof(buffer), &required, &port));
        EXPECT_EQ(7u, required);
        EXPECT_EQ(7, port);
        const QorRLChar* id = nullptr;
        EXPECT_EQ(QORRL_E_NO_ENGINE, machineId_(&id));
        EXPECT_EQ(nullptr, id);
    }

    void* library_ = nullptr;
    Init3 init3_ = nullptr;
    Init1 init1_ = nullptr;
    Destroy destroy_ = nullptr;
    GetServerInfo2 server2_ = nullptr;
    GetMachineId machineId_ = nullptr;
};

TEST_F(Exports, InitialisationStopsAfterServerChoiceAndLeavesNoEngine) {
    EXPECT_EQ(kNotAvailable, init3_(W(u"state.xml"), W(u"120"), W(u"2013.0.1"), W(u"mk"), 0, nullptr, 0, nullptr,
                                    nullptr, 1));
    ExpectNoEngine();
    // Not "engine exists": the failed engine was destroyed.
    EXPECT_EQ(kNotAvailable, init3_(W(u"state.xml"), W(u"120"), W(u"2013.0.1"), W(u"mk"), 1, W(u"proxyhost"),
                                    8080, W(u"user"), W(u"secret"), 0));
    ExpectNoEngine();
    EXPECT_EQ(0, destroy_());
}

// A thread of the host that starts and ends after the load must not unload
// the library: every export answers the same before and after it. The
// initialisations come last, each followed by a destroy, so that the same
// sequence gives the same answers once they succeed.
TEST_F(Exports, AHostThreadEndingLeavesTheLibraryLoaded) {
    const auto init2 = Symbol<Init2>("QorRLInitialization2");
    const auto regular = Symbol<RegularReport>("QorRLRegularReport");
    const auto regular2 = Symbol<RegularReport2>("QorRLRegularReport2");
    const auto event = Symbol<EventReport>("QorRLEventReport");
    const auto event2 = Symbol<EventReport2>("QorRLEventReport2");
    const auto uiAction = Symbol<UiActionReport>("QorRLUIActionReport");
    const auto server = Symbol<GetServerInfo>("QorRLGetServerInfo");
    const auto machineId2 = Symbol<GetMachineId2>("QorRLGetMachineId2");
    ASSERT_TRUE(init2 && regular && regular2 && event && event2 && uiAction && server && machineId2);
    const QorRLChar* const state = W(u"state.xml");
    auto answerEveryExport = [&] {
        const QorRLChar* text = nullptr;
        uint16_t port = 0;
        char buffer[64];
        uint32_t required = 0;
        return std::vector<QorRLResult>{
            regular(1, W(u"core")),
            regular2(1, W(u"core"), 0),
            event(1, 1, W(u"event")),
            event2(1, 1, W(u"event"), 0),
            uiAction(1),
            machineId_(&text),
            machineId2(buffer, sizeof buffer, &required),
            server(&text, &port),
            server2_(buffer, sizeof buffer, &required, &port),
            init3_(state, W(u"120"), W(u"2013.0.1"), W(u"mk"), 0, nullptr, 0, nullptr, nullptr, 0),
            destroy_(),
            init2(state, W(u"120"), W(u"2013.0.1"), W(u"mk"), 0, nullptr, 0, nullptr, nullptr),
            destroy_(),
            init1_(state, W(u"120"), W(u"2013.0.1"), 0, nullptr, 0, nullptr, nullptr),
            destroy_(),
        };
    };
    const std::vector<QorRLResult> before = answerEveryExport();
    std::thread([] {}).join();
    EXPECT_EQ(answerEveryExport(), before);
}

TEST_F(Exports, NullTextsCountAsEmpty) {
    EXPECT_EQ(kNotAvailable, init3_(nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0));
    EXPECT_EQ(kNotAvailable, init1_(nullptr, W(u"10"), nullptr, 0, nullptr, 0, nullptr, nullptr));
    ExpectNoEngine();
}

}  // namespace
