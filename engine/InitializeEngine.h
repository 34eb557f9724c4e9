// Turns a configured engine into a working one; the last step of the
// initialisation exports.
#pragma once

#include "engine/ReportEngine.h"
#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// appId is the text as the caller passed it (before percent-encoding).
// On failure the caller destroys the engine.
ResultCode InitializeEngine(ReportEngine& engine, const WideString& appId, bool startWorker) noexcept;

}  // namespace qor
