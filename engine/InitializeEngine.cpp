#include "engine/InitializeEngine.h"

#include "runtime/errors/QorException.h"

namespace qor {

ResultCode InitializeEngine(ReportEngine& engine, const WideString& appId, bool startWorker) noexcept {
    return CatchResult([&]() -> ResultCode {
        engine.SetStartWorker(startWorker);
        engine.FormatOsText();
        ResultCode r = engine.OpenInternetHandle();
        if (r < 0) return r;
        r = engine.ChooseServerHost(appId);
        if (r < 0) return r;
        // NOT YET AVAILABLE: the engine lock, the machine identifier, the
        // state file and the worker thread are not built yet, so no engine
        // can become ready. Initialisation stops here with 0xE001003C and the
        // caller destroys the engine again. This return is the one place to
        // replace with the rest of the sequence.
        return rc::kNotAvailable;
    });
}

}  // namespace qor
