#include "protocol/HttpExchange.h"

#include <memory>
#include <new>
#include <utility>

#include "protocol/HttpRequest.h"
#include "protocol/RedirectRule.h"
#include "protocol/ServerAnswer.h"
#include "runtime/errors/AssertFailed.h"
#include "runtime/format/Formatter.h"
#include "runtime/streams/SeekableStream.h"

namespace qor {
namespace {

// The request body, read from the stream before anything is sent.
class BodyBuffer {
public:
    ResultCode ReadFrom(SeekableStream& stream) noexcept {
        std::uint64_t size = 0;
        ResultCode r = stream.GetSize(&size);
        if (r < 0) return r;
        const std::uint64_t position = stream.GetPosition();
        const std::uint64_t remaining = size > position ? size - position : 0;
        if (remaining > 0xFFFFFFFFull) return rc::kOutOfMemory;
        length_ = static_cast<std::uint32_t>(remaining);
        if (length_ == 0) return 0;
        bytes_.reset(new (std::nothrow) unsigned char[length_]);
        if (bytes_ == nullptr) return rc::kOutOfMemory;
        return stream.Read(bytes_.get(), length_, nullptr);
    }
    const unsigned char* Bytes() const noexcept { return bytes_.get(); }
    std::uint32_t Length() const noexcept { return length_; }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::uint32_t length_ = 0;
};

ResultCode Failed(ExchangeEnd& end, TransportOutcome outcome) noexcept {
    end.outcome = outcome;
    return ResultOfOutcome(outcome);
}

ResultCode Exchange(const ExchangeTarget& target, const WideString& signedText, SeekableStream* body,
                    ExchangeEnd& end) {
    QOR_CHECK(target.internet != nullptr && target.internet->IsOpen());
    // One deadline for every hop of the exchange.
    const ExchangeClock::time_point deadline =
        ExchangeClock::now() + std::chrono::milliseconds(target.limits.totalMilliseconds);
    HopTarget hop;
    ResultCode r = hop.host.Assign(target.serverHost);
    if (r < 0) return r;
    hop.port = target.serverPort;
    hop.post = body != nullptr;
    r = FormatWide(hop.path, u"/?%s", signedText.Text());
    if (r < 0) return r;
    BodyBuffer buffer;
    if (body != nullptr && (r = buffer.ReadFrom(*body)) < 0) return r;

    HttpReply reply;
    for (int hops = 0;; ++hops) {
        if (hops > 0 && MillisecondsUntil(deadline) == 0) return Failed(end, TransportOutcome::TimedOut);
        SendHttpRequest(target, hop, hop.post ? buffer.Bytes() : nullptr, hop.post ? buffer.Length() : 0, deadline,
                        reply);
        end.status = reply.status;
        if (reply.outcome != TransportOutcome::Answered) return Failed(end, reply.outcome);
        // The proxy's refusal is no answer of the reporting server.
        if (reply.status == 407) return Failed(end, TransportOutcome::ProxyRefused);
        HopTarget next;
        RedirectStep step = RedirectStep::Final;
        r = NextHop(hop, reply.status, reply.location.Text(), reply.location.Length(), hops, next, step);
        if (r < 0) return r;
        if (step == RedirectStep::Refuse) return Failed(end, TransportOutcome::RedirectRefused);
        if (step == RedirectStep::Final) break;
        hop = std::move(next);
    }
    if (reply.status != 200 && reply.status != 204) return rc::kHttpStatus;
    if (reply.bodyOverLimit) return rc::kAnswerReadFailed;
    return ParseScheduleAnswer(reply.body.Bytes(), end.answer);
}

}  // namespace

ResultCode ExchangeReport(const ExchangeTarget& target, const WideString& signedText, SeekableStream* body,
                          ExchangeEnd& end) noexcept {
    end = ExchangeEnd();
    return CatchResult([&] { return Exchange(target, signedText, body, end); });
}

}  // namespace qor
