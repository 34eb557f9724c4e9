#include "runner/ProbeLibrary.h"

namespace {

bool armed = false;

struct FaultsInTeardown {
    ~FaultsInTeardown() {
        if (!armed) return;
        volatile int* volatile target = nullptr;
        *target = 1;
    }
};

FaultsInTeardown faultsInTeardown;

}  // namespace

extern "C" void ArmTeardownFault() { armed = true; }
