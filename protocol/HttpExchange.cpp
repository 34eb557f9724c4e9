#include "protocol/HttpExchange.h"

#include <new>

#include "protocol/ExchangeTrace.h"
#include "protocol/ServerAnswer.h"
#include "runtime/errors/AssertFailed.h"
#include "runtime/format/Formatter.h"
#include "runtime/streams/SeekableStream.h"

namespace qor {
namespace {

// The request body, read from the stream before anything is sent.
class BodyBuffer {
public:
    ~BodyBuffer() { delete[] bytes_; }
    ResultCode ReadFrom(SeekableStream& stream) noexcept {
        std::uint64_t size = 0;
        ResultCode r = stream.GetSize(&size);
        if (r < 0) return r;
        const std::uint64_t position = stream.GetPosition();
        const std::uint64_t remaining = size > position ? size - position : 0;
        if (remaining > 0xFFFFFFFFull) return rc::kOutOfMemory;
        length_ = static_cast<std::uint32_t>(remaining);
        if (length_ == 0) return 0;
        bytes_ = new (std::nothrow) unsigned char[length_];
        if (bytes_ == nullptr) return rc::kOutOfMemory;
        return stream.Read(bytes_, length_, nullptr);
    }
    const unsigned char* Bytes() const noexcept { return bytes_; }
    std::uint32_t Length() const noexcept { return length_; }

private:
    unsigned char* bytes_ = nullptr;
    std::uint32_t length_ = 0;
};

ResultCode ReadAnswer(HttpRequest& request, AnswerText& answer) noexcept {
    unsigned char piece[kAnswerPieceBytes];
    for (;;) {
        std::uint32_t got = 0;
        if (!request.ReadPiece(piece, sizeof piece, &got)) return rc::kAnswerReadFailed;
        if (got == 0) return 0;
        const ResultCode r = answer.Append(piece, got);
        if (r < 0) return r;
    }
}

ResultCode Exchange(const ExchangeTarget& target, StateStore& store, const WideString& signedText, SeekableStream* body,
                    int& status) {
    QOR_CHECK(target.internet != nullptr && target.internet->IsOpen());
    WideString path;
    ResultCode r = FormatWide(path, u"/?%s", signedText.Text());
    if (r < 0) return r;
    // The destructors release the body and close the request, then the
    // connection, on every path.
    HttpRequest request;
    r = request.Open(target, body != nullptr, path);
    if (r < 0) return r;
    BodyBuffer buffer;
    if (body != nullptr && (r = buffer.ReadFrom(*body)) < 0) return r;
    r = request.Send(buffer.Bytes(), buffer.Length());
    if (r < 0) return r;
    status = ReadHttpStatus(request);
    if (status != 200 && status != 204) return rc::kHttpStatus;
    AnswerText answer;
    r = ReadAnswer(request, answer);
    if (r < 0) return r;
    return ApplyScheduleAnswer(store, answer.Bytes());
}

}  // namespace

int ReadHttpStatus(HttpRequest& request) noexcept {
    unsigned char text[16] = {};
    std::uint32_t length = 0;
    if (!request.QueryStatusText(text, &length)) return 0;
    return ParseHttpStatusText(text, length);
}

ResultCode ExchangeReport(const ExchangeTarget& target, StateStore& store, const WideString& signedText,
                          SeekableStream* body) noexcept {
    int status = 0;
    const ResultCode result = CatchResult([&] { return Exchange(target, store, signedText, body, status); });
    TraceExchange(store, signedText, body != nullptr, status, result);
    return result;
}

}  // namespace qor
