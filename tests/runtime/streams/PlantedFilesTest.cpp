// The library's own files where a hostile local user planted something else:
// a link to a file or directory outside, a dangling link, a FIFO, a
// directory or a device at the state path, the machine identifier's data
// file path and the trace path. Each open is refused with its code and
// without waiting; the wrapper script (with-planted-files.sh) checks that
// every planted entry and every target is exactly as it was afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "runtime/streams/FileStream.h"
#include "runtime/trace/Trace.h"
#include "state/StateFileIo.h"

namespace qor {
namespace {

// The planted directory as this program names it: the Unix path natively,
// the same path on Wine's Z: drive for the DLL.
std::u16string PlantedPath(const char* name) {
    const char* dir = std::getenv("QOR_PLANTED_DIR");
    std::string path = std::string(dir != nullptr ? dir : "") + "/planted/" + name;
#ifdef _WIN32
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    path = "Z:" + path;
#endif
    return std::u16string(path.begin(), path.end());
}

bool Planted(const char* name) {
    FileStream probe;
    // Whatever is there answers something other than "missing".
    const ResultCode r = OpenFileStream(nullptr, probe, PlantedPath(name).c_str(), FileDisposition::OpenExisting,
                                        FileAccess::Read, FileShare::Read);
    return r != rc::kFileNotFound && r != rc::kPathNotFound;
}

// How each of the library's files is opened, through the caller's own call
// where it has one and through the caller's exact open otherwise.
struct Open {
    const char* what;
    std::function<ResultCode(const std::u16string&)> open;
};

ResultCode StreamOpen(const std::u16string& path, FileDisposition disposition, FileAccess access, FileShare share) {
    FileStream file;
    return OpenFileStream(nullptr, file, path.c_str(), disposition, access, share);
}

const Open kOpens[] = {
    {"state file, read", [](const std::u16string& p) {
         FileStream file;
         return OpenStateFile(file, WideString(p.c_str()), false, StateFileMode::Read);
     }},
    {"state file, written with its access list", [](const std::u16string& p) {
         FileStream file;
         return OpenStateFile(file, WideString(p.c_str()), true, StateFileMode::Write);
     }},
    {"state file, compared", [](const std::u16string& p) {
         FileStream file;
         return OpenStateFileForComparison(file, WideString(p.c_str()));
     }},
    {"machine identifier data file, written",
     [](const std::u16string& p) {
         return StreamOpen(p, FileDisposition::CreateAlways, FileAccess::Write, FileShare::Read);
     }},
    {"machine identifier data file, read",
     [](const std::u16string& p) {
         return StreamOpen(p, FileDisposition::OpenExisting, FileAccess::Read, FileShare::Read);
     }},
    {"trace file, appended",
     [](const std::u16string& p) {
         return StreamOpen(p, FileDisposition::OpenForAppend, FileAccess::Write,
                           FileShare::Read | FileShare::Write | FileShare::Delete);
     }},
};

struct PlantedCase {
    const char* name;
    ResultCode code;
};

// A dangling link under Wine: Wine shows a Unix link to nothing as a missing
// file to an open of an existing file (and as a name that exists to a
// create), so only the opens that may create can tell it is a link.
bool DanglingLinkLooksMissing(const char* what) {
#ifdef _WIN32
    const std::string text(what);
    return text == "state file, compared" || text == "machine identifier data file, read";
#else
    (void)what;
    return false;
#endif
}

const PlantedCase kPlanted[] = {
    {"link-file", rc::kLinkRefused},       {"link-dir", rc::kLinkRefused}, {"link-dangling", rc::kLinkRefused},
    {"fifo", rc::kNotRegularFile},         {"directory", rc::kNotRegularFile},
    {"device", rc::kNotRegularFile},
};

class PlantedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("QOR_PLANTED_DIR") == nullptr) GTEST_SKIP() << "run through with-planted-files.sh";
    }
};

TEST_F(PlantedFiles, EveryOpenOfTheLibrarysFilesRefusesWhatWasPlanted) {
    for (const PlantedCase& planted : kPlanted) {
        if (std::string(planted.name) == "device" && !Planted("device")) continue;  // made only as root
        for (const Open& open : kOpens) {
            SCOPED_TRACE(std::string(open.what) + " at " + planted.name);
            const ResultCode expected = std::string(planted.name) == "link-dangling" && DanglingLinkLooksMissing(open.what)
                                            ? rc::kFileNotFound
                                            : planted.code;
            EXPECT_EQ(open.open(PlantedPath(planted.name)), expected);
        }
    }
}

// The trace drops a file it cannot open: the line goes nowhere, the trace
// stays off, and nothing is written through the planted name.
TEST_F(PlantedFiles, TraceAtAPlantedPathStaysOff) {
    for (const PlantedCase& planted : kPlanted) {
        if (std::string(planted.name) == "device" && !Planted("device")) continue;
        SCOPED_TRACE(planted.name);
        StartTrace(PlantedPath(planted.name).c_str());
        EXPECT_FALSE(TraceIsOn());
        QOR_TRACE(u"planted");
        StopTrace();
    }
}

}  // namespace
}  // namespace qor
