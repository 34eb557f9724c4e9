// The trace lines that describe the engine as a whole.
#pragma once

#include "engine/ReportEngine.h"
#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// Which step of initialisation failed, the path it was working on (the
// lock's name, a machine-identifier store, the state file) and the result
// of the call that failed there, which the step's own code replaces.
struct InitialisationFailure {
    const WideChar* step = nullptr;  // "lock", "machine_id", "internet", "server", "state"; null: none named
    WideString path;
    ResultCode cause = 0;

    // Notes the step and answers `code`.
    ResultCode Set(const WideChar* failedStep, const WideString& failedPath, ResultCode failedCause,
                   ResultCode code) noexcept;
};

// "init result=... [failed=STEP path=... cause=...] state=... server=...
// proxy=... worker=... machine_id=...", written when the sequence has run
// and before the worker starts. The proxy user is written only as "set" or
// "empty", the password never. Does nothing while the trace is off.
void TraceInitialisation(const ReportEngine& engine, ResultCode result, bool workerStarts,
                         const InitialisationFailure& failure) noexcept;

// "init state file kept ...": the load stopped part-way, so initialisation
// leaves the file as it is instead of writing back what it read before the
// fault.
void TraceStateFileKept(const StateStore& store, ResultCode loadResult) noexcept;

// "init worker start failed result=...", after an "init" line that said the
// worker starts, so the trace never shows a success the host did not get.
void TraceWorkerStartFailed(ResultCode result) noexcept;

}  // namespace qor
