// The thirteen exports of the built library, looked up by name after the
// library is loaded at run time, as a host does. The one loader of the test
// and benchmark programs (the reliability hosts' HostExports builds on it).
#pragma once

#include <string>

#include "api/ReportLibrary.h"
#include "engine/LibraryLoader.h"

namespace qor::test {

struct ReportLibraryApi {
    decltype(&QorRLInitialization3) init3 = nullptr;
    decltype(&QorRLInitialization2) init2 = nullptr;
    decltype(&QorRLInitialization) init1 = nullptr;
    decltype(&QorRLDestroy) destroy = nullptr;
    decltype(&QorRLRegularReport) regular = nullptr;
    decltype(&QorRLRegularReport2) regular2 = nullptr;
    decltype(&QorRLEventReport) event = nullptr;
    decltype(&QorRLEventReport2) event2 = nullptr;
    decltype(&QorRLUIActionReport) uiAction = nullptr;
    decltype(&QorRLGetMachineId) machineId = nullptr;
    decltype(&QorRLGetMachineId2) machineId2 = nullptr;
    decltype(&QorRLGetServerInfo) serverInfo = nullptr;
    decltype(&QorRLGetServerInfo2) serverInfo2 = nullptr;

    void* library = nullptr;  // the loaded library; null before Load

    // Loads the library and every export; false when any is missing.
    bool Load(const char* path) {
        library = OpenReportLibrary(path);
        if (library == nullptr) return false;
        return Find(init3, "QorRLInitialization3") && Find(init2, "QorRLInitialization2") &&
               Find(init1, "QorRLInitialization") && Find(destroy, "QorRLDestroy") &&
               Find(regular, "QorRLRegularReport") && Find(regular2, "QorRLRegularReport2") &&
               Find(event, "QorRLEventReport") && Find(event2, "QorRLEventReport2") &&
               Find(uiAction, "QorRLUIActionReport") && Find(machineId, "QorRLGetMachineId") &&
               Find(machineId2, "QorRLGetMachineId2") && Find(serverInfo, "QorRLGetServerInfo") &&
               Find(serverInfo2, "QorRLGetServerInfo2");
    }
    void Unload() {
        if (library != nullptr) CloseReportLibrary(library);
        library = nullptr;
    }

private:
    template <typename Function>
    bool Find(Function& function, const char* name) {
        function = reinterpret_cast<Function>(ReportLibrarySymbol(library, name));
        return function != nullptr;
    }
};

// The library's wide texts.
inline const QorRLChar* W(const char16_t* text) { return reinterpret_cast<const QorRLChar*>(text); }
inline const QorRLChar* W(const std::u16string& text) { return W(text.c_str()); }

inline std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace qor::test
