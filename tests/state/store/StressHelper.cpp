// One of several processes recording into one state file at full speed,
// each recording under the lock named after the state path, as the engine does.
//   state_stress_helper <state path> <process number> <recordings> [whole-seconds]
// With "whole-seconds" the store sees file times cut to whole seconds.
// Every fourth recording is a UI action with an EPOCH of its own; the others
// are regular messages spread over three rows. Exit code 0 on success.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "WholeSecondTimes.h"
#include "runtime/security/SecurityDescription.h"
#include "runtime/sync/MutexGuard.h"
#include "runtime/sync/MutexHolder.h"
#include "state/StateFileLocation.h"
#include "state/StateStore.h"

using namespace qor;

namespace {

WideString Wide(const char* text) {
    const std::u16string u = std::filesystem::path(text).u16string();
    return WideString(reinterpret_cast<const WideChar*>(u.c_str()), u.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 2;
    const WideString path = Wide(argv[1]);
    const long process = std::strtol(argv[2], nullptr, 10);
    const long recordings = std::strtol(argv[3], nullptr, 10);

    WideString lockName;
    SecurityDescription everyone;
    if (DeriveLockName(path.Text(), lockName) < 0 || BuildEngineMutexSecurity(everyone) < 0) return 3;
    MutexHolder lock;
    if (lock.CreateNamed(lockName, everyone.Descriptor()) < 0) return 3;
    StateStore store;
    test::WholeSecondTimes wholeSeconds;
    if (argc == 5) {
        if (std::string(argv[4]) != "whole-seconds") return 2;
        store.SetFileTimes(&wholeSeconds);
    }
    {
        // Initialisation: load what is there and write it back.
        MutexGuard guard;
        if (guard.Acquire(lock) < 0) return 4;
        store.ClearRegularMessages();
        store.ClearUiActions();
        (void)store.LoadStateFile(path.Text());
        if (store.SaveStateFile() != 0) return 5;
    }
    static const char16_t* const kComponents[3] = {u"alpha", u"beta%20gamma", u"\u00E9t\u00E9"};
    for (long i = 0; i < recordings; ++i) {
        MutexGuard guard;
        if (guard.Acquire(lock) < 0) return 6;
        ResultCode r;
        if (i % 4 == 3) {
            r = store.RecordUiAction(process * 1000000LL + i, static_cast<std::int16_t>(i));
        } else {
            r = store.RecordRegularMessage(static_cast<std::int32_t>(i % 3), kComponents[i % 3], u"10", u"1.0", 0, 0);
        }
        if (r != 0) {
            std::fprintf(stderr, "process %ld recording %ld: 0x%08X\n", process, i, static_cast<unsigned>(r));
            return 7;
        }
    }
    return 0;
}
