// A GoogleTest program that ends in each of the ways the test runner must not
// count as a pass. CTest runs it once per way, with a filter naming the
// tests of that run; the runs of the Ends tests are expected to fail, the run
// of the Control tests to pass. Run without arguments, it runs the controls.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runner/ProbeLibrary.h"

namespace {

bool faultAfterMain = false;

void WriteThroughNull() {
    volatile int* volatile target = nullptr;
    *target = 1;
}

// Destroyed after main has returned and GoogleTest has printed its summary.
struct FaultsAfterMain {
    ~FaultsAfterMain() {
        if (faultAfterMain) WriteThroughNull();
    }
};

FaultsAfterMain faultsAfterMain;

TEST(Control, Passes) { SUCCEED(); }

TEST(Control, Skips) { GTEST_SKIP() << "a skipped test still accounts for itself"; }

TEST(DISABLED_Ends, WithANullPointerWrite) { WriteThroughNull(); }

TEST(DISABLED_Ends, WithAbort) { std::abort(); }

TEST(DISABLED_Ends, WithAFaultAfterMain) { faultAfterMain = true; }

TEST(DISABLED_Ends, WithAFaultInALibraryTeardown) { ArmTeardownFault(); }

TEST(DISABLED_Ends, WithExitZeroMidRun) { std::exit(0); }

}  // namespace
