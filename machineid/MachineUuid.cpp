#include "machineid/MachineUuid.h"

#include <mutex>

#include "QorBuildSettings.h"
#include "machineid/MachineUuidPlatform.h"
#include "runtime/errors/AssertFailed.h"

namespace qor {
namespace {

constexpr std::uint64_t kTimeMask = (std::uint64_t{1} << 60) - 1;

// Fields made the way a kernel allocator makes them, where the system has
// none: the clock, and a clock sequence and node value drawn at random once
// per process (the node with its multicast bit set, so that it can never equal
// a network card's address).
struct ProcessUuidState {
    std::mutex lock;
    bool seeded = false;
    std::uint32_t sequence = 0;
    std::uint8_t node[6] = {};
    std::uint64_t lastTime = 0;
};

ResultCode FieldsFromClock(UuidFields& fields) noexcept {
    static ProcessUuidState state;
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.seeded) {
        std::uint8_t random[8];
        const ResultCode r = FillRandomBytes(random, sizeof(random));
        if (r < 0) return r;
        state.sequence = ((std::uint32_t{random[0]} << 8) | random[1]) & 0x3FFF;
        for (int i = 0; i < 6; ++i) state.node[i] = random[2 + i];
        state.node[0] |= 0x01;
        state.seeded = true;
    }
    std::uint64_t time = 0;
    const ResultCode r = ReadUuidClock(time);
    if (r < 0) return r;
    // Two calls within one tick, or a clock set back, still give distinct times.
    if (time <= state.lastTime) time = state.lastTime + 1;
    state.lastTime = time;
    fields.time = time & kTimeMask;
    fields.sequence = state.sequence;
    for (int i = 0; i < 6; ++i) fields.node[i] = state.node[i];
    return 0;
}

}  // namespace

ResultCode AllocateUuidFields(UuidFields& fields) noexcept {
    fields = UuidFields{};
    const ResultCode r = QuerySystemUuidFields(fields);
    if (r < 0) return r;
    if (fields.time != 0) return 0;
    return FieldsFromClock(fields);
}

void LayOutUuid(const UuidFields& fields, std::uint8_t uuid[kUuidSize]) noexcept {
    const std::uint64_t t = fields.time;
    uuid[0] = static_cast<std::uint8_t>(t >> 24);
    uuid[1] = static_cast<std::uint8_t>(t >> 16);
    uuid[2] = static_cast<std::uint8_t>(t >> 8);
    uuid[3] = static_cast<std::uint8_t>(t);
    uuid[4] = static_cast<std::uint8_t>(t >> 40);
    uuid[5] = static_cast<std::uint8_t>(t >> 32);
    uuid[6] = static_cast<std::uint8_t>(((t >> 56) & 0x0F) | 0x10);
    uuid[7] = static_cast<std::uint8_t>(t >> 48);
    uuid[8] = static_cast<std::uint8_t>(((fields.sequence >> 8) & 0x3F) | 0x80);
    uuid[9] = static_cast<std::uint8_t>(fields.sequence);
    for (int i = 0; i < 6; ++i) uuid[10 + i] = fields.node[i];
}

ResultCode GenerateMachineUuid(std::uint8_t uuid[kUuidSize]) noexcept {
    QOR_CHECK(uuid != nullptr);
    UuidFields fields{};
    const ResultCode r = AllocateUuidFields(fields);
    if (r < 0) return r;
    LayOutUuid(fields, uuid);
    static_assert(sizeof(settings::kUuidMask) == kUuidSize, "the mask covers the whole identifier");
    for (std::size_t i = 0; i < kUuidSize; ++i) uuid[i] ^= settings::kUuidMask[i];
    return 0;
}

ResultCode UuidToText(const std::uint8_t uuid[kUuidSize], WideString& text) noexcept {
    QOR_CHECK(uuid != nullptr);
    static constexpr WideChar kHex[] = u"0123456789abcdef";
    ResultCode r = text.SetLength(36);
    if (r < 0) return r;
    WideChar* out = text.Data();
    for (std::size_t i = 0; i < kUuidSize; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = u'-';
        *out++ = kHex[uuid[i] >> 4];
        *out++ = kHex[uuid[i] & 0x0F];
    }
    return 0;
}

}  // namespace qor
