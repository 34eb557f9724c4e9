// Loads arbitrary bytes as a state file. Whatever the content, the load must
// end with a result, and what it read must survive a save and a second load:
// the saved file loads without fault, gives the same record, and saving that
// record again gives the same bytes. Recordings after that write only what
// changed, and the file must still be what a whole save writes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "state/StateStore.h"

using namespace qor;

namespace {

const std::string& FilePath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/qor-state-fuzz-" + std::to_string(getpid()) + ".xml";
    }();
    return path;
}

const WideString& WidePath() {
    static const WideString path = [] {
        WideString wide;
        for (char c : FilePath()) wide.AppendUnit(static_cast<WideChar>(static_cast<unsigned char>(c)));
        return wide;
    }();
    return path;
}

std::string ReadAll() {
    std::ifstream in(FilePath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SameRecord(const StateStore& a, const StateStore& b) {
    if (a.NextConnection() != b.NextConnection() || a.NextUiConnection() != b.NextUiConnection() ||
        a.Delay() != b.Delay())
        return false;
    if (a.RegularMessages().size() != b.RegularMessages().size() || !(a.UiActions() == b.UiActions())) return false;
    auto i = a.RegularMessages().begin();
    for (const auto& row : b.RegularMessages()) {
        if (!(i->first == row.first) || i->second != row.second) return false;
        ++i;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    StateStore first;
    (void)first.LoadStateFile(WidePath().Text());
    if (first.SaveStateFile() != 0) std::abort();

    StateStore second;
    if (second.LoadStateFile(WidePath().Text()) != 0) std::abort();
    // A UI delay of -1 switches UI actions back on when read; apart from
    // that, the second record equals the first.
    if (first.UiDelay() >= 0 && first.UiDelay() != second.UiDelay()) std::abort();
    if (!SameRecord(first, second)) std::abort();
    if (second.SaveStateFile() != 0) std::abort();
    const std::string written = ReadAll();

    StateStore third;
    if (third.LoadStateFile(WidePath().Text()) != 0) std::abort();
    if (third.SaveStateFile() != 0) std::abort();
    if (ReadAll() != written) std::abort();

    RegularMessageRow row;
    if (!third.RegularMessages().empty() && row.Assign(third.RegularMessages().rbegin()->first) != 0) std::abort();
    if (third.RecordRegularMessage(row) != 0 || !third.LastSaveSpliced()) std::abort();
    const std::int64_t newest = third.UiActions().empty() ? 0 : third.UiActions().rbegin()->first;
    if (third.UiDelay() >= 0 && newest < INT64_MAX &&
        (third.RecordUiAction(newest + 1, 7) != 0 || !third.LastSaveSpliced()))
        std::abort();
    ByteString whole;
    if (third.WholeFileText(whole) != 0 || ReadAll() != std::string(whole.Text(), whole.Length())) std::abort();
    return 0;
}
