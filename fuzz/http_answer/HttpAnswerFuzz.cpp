// Arbitrary status texts and answer bodies through the answer parser that
// both HTTP clients use. The first byte gives the length of the status text
// (0 to 16 bytes), the second the size of the pieces the body arrives in;
// the rest is the body. The schedule values must match a plain reading of
// the bytes, and the schedule must keep its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "protocol/ServerAnswer.h"
#include "state/StateStore.h"

using namespace qor;

namespace {

// The value after the first `key`: digits while the value fits 31 bits.
bool Expected(const std::string& body, const std::string& key, std::int64_t* value) {
    const std::size_t at = body.find(key);
    if (at == std::string::npos) return false;
    std::int64_t number = 0;
    for (std::size_t i = at + key.size(); i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i) {
        const std::int64_t next = number * 10 + (body[i] - '0');
        if (next > 0x7FFFFFFF) break;
        number = next;
    }
    *value = number;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t statusLength = data[0] % 17;
    const std::size_t pieceSize = 1 + data[1] * 32u;
    data += 2;
    size -= 2;
    if (size < statusLength) return 0;
    const int status = ParseHttpStatusText(data, statusLength);
    if (statusLength != 3 && statusLength != 6 && status != 0) std::abort();
    data += statusLength;
    size -= statusLength;

    AnswerText answer;
    for (std::size_t at = 0; at < size; at += pieceSize) {
        const std::size_t n = size - at < pieceSize ? size - at : pieceSize;
        if (answer.Append(data + at, n) < 0) std::abort();  // far below the limit
    }
    const std::string body(reinterpret_cast<const char*>(data), size);
    if (answer.Bytes().Length() != size || body.compare(0, size, answer.Bytes().Text(), size) != 0) std::abort();

    for (const char* key : {"NextCall=", "NextUICall="}) {
        std::int32_t got = -1;
        std::int64_t want = -1;
        const bool found = ParseScheduleValue(answer.Bytes().Text(), answer.Bytes().Length(), key, &got);
        if (found != Expected(body, key, &want) || (found && got != want)) std::abort();
    }

    // A UI delay above ten days would write the state file; the store has
    // no path, so nothing is written.
    StateStore store;
    const ResultCode r = ApplyScheduleAnswer(store, answer.Bytes());
    std::int64_t next = 0;
    if ((r == 0) != Expected(body, "NextCall=", &next) && r != rc::kTimeNotConvertible) std::abort();
    if (store.Delay() < kOneHour || (store.UiDelay() != -1 && store.UiDelay() < kOneHour)) std::abort();
    return 0;
}
