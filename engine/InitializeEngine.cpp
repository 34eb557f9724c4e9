#include "engine/InitializeEngine.h"

#include "engine/EngineTrace.h"
#include "engine/Worker.h"
#include "machineid/MachineIdManager.h"
#include "runtime/errors/QorException.h"
#include "runtime/security/SecurityDescription.h"
#include "runtime/strings/Compare.h"
#include "runtime/sync/MutexGuard.h"
#include "state/StateFileIo.h"
#include "state/StateFileLocation.h"

namespace qor {

namespace {

// The engine lock: named after the state path, open to every user, so that
// every process on the machine that names the same file shares it.
ResultCode OpenEngineLock(ReportEngine& engine) noexcept {
    ResultCode r = DeriveLockName(engine.StatePath().Text(), engine.MutableLockName());
    if (r < 0) return r;
    SecurityDescription security;
    r = BuildEngineMutexSecurity(security);
    if (r < 0) return r;
    // Finding the lock created by another process (rc::kObjectExisted) is
    // success.
    r = engine.EngineLock().CreateNamed(engine.LockName(), security.Descriptor());
    return r < 0 ? r : 0;
}

ResultCode FetchMachineId(ReportEngine& engine, InitialisationFailure& failure) noexcept {
    MachineIdHandle manager;
    if (manager.Get() == nullptr) return rc::kOutOfMemory;
    WideString firstPart;
    WideString secondPart;
    const ResultCode r = manager->GetMachineIdParts(firstPart, secondPart);
    if (r < 0) return failure.Set(u"machine_id", manager->FailurePath(), manager->FailureCause(), r);
    return engine.SetMachineIdParts(firstPart, secondPart);
}

// What a state file that could not be written answers: a missing folder (or
// an empty path, which names none) and a link or other non-file refused at
// the path keep their own codes; every other failure is "not written".
ResultCode StateFileFailure(const WideString& path, ResultCode saved) noexcept {
    if (path.IsEmpty() || saved == rc::kPathNotFound) return rc::kStateFolderMissing;
    if (saved == rc::kLinkRefused || saved == rc::kNotRegularFile) return saved;
    return rc::kStateNotWritten;
}

// Under the engine lock: the file's queued reports replace the memory's,
// and the file is written back at once, so that a path that cannot be
// written fails initialisation rather than the first report.
ResultCode LoadAndSaveStateFile(ReportEngine& engine, InitialisationFailure& failure) noexcept {
    MutexGuard lock;
    const ResultCode r = lock.Acquire(engine.EngineLock());
    if (r < 0) {
        engine.CloseInternetHandle();
        return failure.Set(u"lock", engine.LockName(), r, rc::kEngineLockFailed);
    }
    StateStore& store = engine.Store();
    store.ClearRegularMessages();
    store.ClearUiActions();
    // A missing or unreadable file starts a new state; only the save decides.
    const ResultCode loaded = store.LoadStateFile(engine.StatePath().Text());
    if (store.LoadStoppedPartWay()) {
        // Saving now would write only what came before the fault and drop
        // the rest for good: the file stays as it is, and only whether it
        // can be written is checked. A file unreadable from its start has
        // nothing to lose and is rewritten below.
        TraceStateFileKept(store, loaded);
        FileStream file;
        ResultCode writable = OpenStateFile(file, store.Path(), store.ApplyAccessList(), StateFileMode::Write);
        if (writable >= 0) writable = file.Close();
        if (writable >= 0) return 0;
        return failure.Set(u"state", engine.StatePath(), writable, StateFileFailure(engine.StatePath(), writable));
    }
    // No event report goes with a failed save: the engine is not ready, so
    // it could not be sent.
    const ResultCode saved = store.SaveStateFile();
    if (saved == 0) return 0;
    return failure.Set(u"state", engine.StatePath(), saved, StateFileFailure(engine.StatePath(), saved));
}

}  // namespace

bool GetsStateFileAccessList(const WideString& appId) noexcept {
    return CompareOrdinal(appId.Text(), appId.Length(), u"10", kToTerminator) == 0 ||
           CompareOrdinal(appId.Text(), appId.Length(), u"15", kToTerminator) == 0;
}

ResultCode InitializeEngine(ReportEngine& engine, const WideString& appId, bool startWorker) noexcept {
    InitialisationFailure failure;
    const ResultCode result = CatchResult([&]() -> ResultCode {
        // An engine that is ready already keeps its lock and everything
        // else; it is checked before the lock is touched, since the lock
        // holder of a ready engine is not empty.
        if (engine.State() != EngineState::NotReady) return rc::kEngineExists;
        ResultCode r = OpenEngineLock(engine);
        if (r < 0) return failure.Set(u"lock", engine.LockName(), r, rc::kEngineLockFailed);
        if (GetsStateFileAccessList(appId)) engine.Store().SetApplyAccessList(true);
        engine.SetRunsWorker(startWorker);
        r = FetchMachineId(engine, failure);
        if (r < 0) return r;
        engine.FormatOsText();
        r = engine.OpenInternetHandle();
        if (r < 0) return failure.Set(u"internet", WideString(), r, r);
        r = engine.ChooseServerHost(appId);
        if (r < 0) return failure.Set(u"server", WideString(), r, r);
        r = LoadAndSaveStateFile(engine, failure);
        if (r < 0) return r;
        engine.SetState(EngineState::Ready);
        return 0;
    });
    // Traced before the worker starts, so that its lines follow this one.
    TraceInitialisation(engine, result, result >= 0 && startWorker, failure);
    if (result < 0 || !startWorker) return result;
    const ResultCode started = StartWorker(engine);
    if (started < 0) TraceWorkerStartFailed(started);
    return started;
}

}  // namespace qor
