// The one exchange of every report with the reporting server: the signed
// request text as an HTTP/1.0 request, and the schedule from the answer.
// The caller holds the engine lock; the exchange takes no lock.
#pragma once

#include "protocol/ExchangeTarget.h"
#include "protocol/HttpRequest.h"
#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

class SeekableStream;
class StateStore;

// Sends GET "/?" + signedText, or POST with the bytes of `body` from its
// current position to its end, and applies the answer to `store`'s schedule. 0:
// status 200 or 204 with "NextCall="; rc::kHttpStatus another status;
// rc::kNoNextCall no "NextCall="; rc::kAnswerReadFailed the answer could not be
// read or was longer than 1 MiB; a client failure as ResultFromLastError; the
// clock's failure; a caught QorException's code; rc::kUnexpectedException any
// other exception.
ResultCode ExchangeReport(const ExchangeTarget& target, StateStore& store, const WideString& signedText,
                          SeekableStream* body) noexcept;

// The request's status code; 0 when it cannot be read.
int ReadHttpStatus(HttpRequest& request) noexcept;

}  // namespace qor
