// Drives Expat for the state file reader: one parser with a start-element
// handler that stops parsing at the first failure the handler reports.
//
// No writer produces a document type declaration, so one is refused before
// its internal subset can declare entities or attribute defaults. A start
// tag over 1 MiB is refused as well, and so is any unfinished piece of
// markup that grows beyond that size, before Expat holds all of it.
#include "state/StateFileParser.h"

#include <new>

#include "state/StateFileParserExpat.h"

namespace qor {

constexpr XML_Index kMaxMarkupBytes = 1 << 20;

struct StateFileParser::Impl {
    XML_Parser parser = nullptr;
    void* context = nullptr;
    StartElementHandler handler = nullptr;
    ResultCode stopped = 0;
    ElementTextStore* texts = nullptr;
    XML_Index fed = 0;  // bytes handed to the parser so far
};

namespace {

void Stop(StateFileParser::Impl* impl, ResultCode r) {
    impl->stopped = r;
    XML_StopParser(impl->parser, XML_FALSE);
}

void XMLCALL OnStartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    auto* impl = static_cast<StateFileParser::Impl*>(userData);
    if (impl->stopped < 0) return;
    if (XML_GetCurrentByteCount(impl->parser) > kMaxMarkupBytes) return Stop(impl, rc::kMalformedContent);
    const ResultCode r = DeliverStartElement(impl->texts, name, attributes, impl->handler, impl->context);
    if (r < 0) Stop(impl, r);
}

void XMLCALL OnStartDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Stop(static_cast<StateFileParser::Impl*>(userData), rc::kMalformedContent);
}

}  // namespace

ResultCode StateFileParser::Create(void* context, StartElementHandler handler) noexcept {
    Release();
    impl_ = new (std::nothrow) Impl;
    if (impl_ == nullptr) return rc::kOutOfMemory;
    const ResultCode r = CreateElementTextStore(impl_->texts);
    if (r < 0) {
        Release();
        return r;
    }
    impl_->parser = XML_ParserCreate(nullptr);
    if (impl_->parser == nullptr) {
        Release();
        return rc::kOutOfMemory;
    }
    impl_->context = context;
    impl_->handler = handler;
    XML_SetUserData(impl_->parser, impl_);
    XML_SetStartElementHandler(impl_->parser, OnStartElement);
    XML_SetStartDoctypeDeclHandler(impl_->parser, OnStartDoctype);
    return 0;
}

ResultCode StateFileParser::Parse(const char* data, std::size_t length, bool final) noexcept {
    if (impl_ == nullptr) return rc::kNotPrepared;
    if (impl_->stopped < 0) return impl_->stopped;
    if (XML_Parse(impl_->parser, data, static_cast<int>(length), final ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR)
        return impl_->stopped < 0 ? impl_->stopped : rc::kMalformedContent;
    impl_->fed += static_cast<XML_Index>(length);
    // Outside its callbacks the parser's position is just past the last
    // event: everything after it is markup it holds unfinished.
    if (impl_->fed - XML_GetCurrentByteIndex(impl_->parser) > kMaxMarkupBytes) {
        impl_->stopped = rc::kMalformedContent;
        return rc::kMalformedContent;
    }
    return 0;
}

void StateFileParser::Release() noexcept {
    if (impl_ == nullptr) return;
    if (impl_->parser != nullptr) XML_ParserFree(impl_->parser);
    FreeElementTextStore(impl_->texts);
    delete impl_;
    impl_ = nullptr;
}

}  // namespace qor
