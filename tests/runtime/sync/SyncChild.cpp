// The second process of the synchronisation tests. Modes:
//   probe NAME          open the named mutex (it must exist) and try it once:
//                       exit 10 when it is owned elsewhere, 11 when taken
//   hold NAME           take the named mutex, write "H" to standard output,
//                       keep the mutex until a byte arrives on standard input
//                       (or it closes), release, exit 0
//   abandon NAME        take the named mutex and end without releasing it
//   throw               a thread whose run throws an exception
//   fault               a thread whose run writes through a null pointer
//   filtered-fault      the same, with a top-level filter that writes "F" to
//                       standard output
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/startup/RuntimeStartup.h"
#include "runtime/sync/MutexHolder.h"
#include "runtime/sync/SyncThread.h"
#include "runtime/sync/TestProcess.h"

namespace {

using qor::ResultCode;

constexpr std::uint32_t kHelperWait = 30000;  // no wait of the helper is endless

qor::WideString Wide(const char* ascii) {
    qor::WideString out;
    for (const char* p = ascii; *p != 0; ++p) out.AppendUnit(static_cast<qor::WideChar>(*p));
    return out;
}

class ThrowingThread : public qor::SyncThread {
protected:
    ResultCode Run() override { throw 42; }
};

class FaultingThread : public qor::SyncThread {
protected:
    ResultCode Run() override {
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
        return 0;
    }
};

int RunThreadThatEscapes(qor::SyncThread& thread) {
    if (thread.Start() < 0) return qor::test::kChildCreateFailed;
    thread.Wait(qor::kInfinite);
    // Reached only when the process did not end.
    return qor::test::kChildUnexpected;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qor::test;
    if (argc < 2) return kChildUsage;
    if (qor::RuntimeStartup() < 0) return kChildCreateFailed;
    PrepareChildProcess();
    const std::string mode = argv[1];
    if (mode == "throw") {
        ThrowingThread thread;
        return RunThreadThatEscapes(thread);
    }
    if (mode == "fault" || mode == "filtered-fault") {
        if (mode == "filtered-fault") ReportUnhandledExceptionsOnOutput();
        FaultingThread thread;
        return RunThreadThatEscapes(thread);
    }
    if (argc < 3) return kChildUsage;
    qor::MutexHolder mutex;
    const ResultCode created = mutex.CreateNamed(Wide(argv[2]));
    if (mode == "probe") {
        if (created != qor::rc::kObjectExisted) return kChildCreateFailed;
        const ResultCode r = mutex.Wait(0);
        if (r == qor::rc::kWaitTimeout) return kChildExcluded;
        if (r < 0) return kChildUnexpected;
        mutex.Release();
        return kChildAcquired;
    }
    if (created < 0) return kChildCreateFailed;
    if (mutex.Wait(kHelperWait) < 0) return kChildUnexpected;
    // Ending the process with the mutex owned abandons it.
    if (mode == "abandon") return 0;
    if (mode == "hold") {
        std::fputc('H', stdout);
        std::fflush(stdout);
        std::fgetc(stdin);
        mutex.Release();
        return 0;
    }
    return kChildUsage;
}
