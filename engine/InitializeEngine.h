// Turns a configured engine into a working one; the last step of the
// initialisation exports.
#pragma once

#include "engine/ReportEngine.h"
#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// In order: the engine lock named after the state path (created, or opened
// when another process made it), the access-list flag of the state file,
// the machine identifier, the OS text, the internet handle, the server host;
// then, under the engine lock, the state file is loaded and written back;
// the engine becomes Ready and, when asked, its worker starts.
//
// appId is the text as the caller passed it (before percent-encoding). Results:
// 0; rc::kEngineExists when the engine is not NotReady; rc::kEngineLockFailed
// when the engine lock cannot be created, opened or taken;
// rc::kMachineIdUnavailable when no machine identifier can be read or created;
// rc::kStateFolderMissing when the state file's folder does not exist (it is
// never created); rc::kStateNotWritten when the state file cannot be written
// for any other reason; otherwise the failing step's result, a QorException's
// code, or rc::kUnexpectedException for any other exception. The trace's init
// line names the failing step, its path and the result that the step's code
// replaced. On failure the caller destroys the engine.
ResultCode InitializeEngine(ReportEngine& engine, const WideString& appId, bool startWorker) noexcept;

// Whether a product's state file gets the explicit access list: exactly the
// application ids "10" and "15", compared ordinally.
bool GetsStateFileAccessList(const WideString& appId) noexcept;

}  // namespace qor
