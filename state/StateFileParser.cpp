// Drives Expat for the state file reader: one parser with a start-element
// handler that stops parsing at the first failure the handler reports.
#include "state/StateFileParser.h"

#include <new>

#include "state/StateFileParserExpat.h"

namespace qor {

// The parser rejected the content.
constexpr ResultCode kMalformedContent = MakeResult(0xE0010001);

struct StateFileParser::Impl {
    XML_Parser parser = nullptr;
    void* context = nullptr;
    StartElementHandler handler = nullptr;
    ResultCode stopped = 0;
    ElementTextStore* texts = nullptr;
};

namespace {

void XMLCALL OnStartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    auto* impl = static_cast<StateFileParser::Impl*>(userData);
    if (impl->stopped < 0) return;
    const ResultCode r = DeliverStartElement(impl->texts, name, attributes, impl->handler, impl->context);
    if (r < 0) {
        impl->stopped = r;
        XML_StopParser(impl->parser, XML_FALSE);
    }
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
    return 0;
}

ResultCode StateFileParser::Parse(const char* data, std::size_t length, bool final) noexcept {
    if (impl_ == nullptr) return rc::kNotPrepared;
    if (XML_Parse(impl_->parser, data, static_cast<int>(length), final ? XML_TRUE : XML_FALSE) != XML_STATUS_ERROR)
        return 0;
    return impl_->stopped < 0 ? impl_->stopped : kMalformedContent;
}

void StateFileParser::Release() noexcept {
    if (impl_ == nullptr) return;
    if (impl_->parser != nullptr) XML_ParserFree(impl_->parser);
    FreeElementTextStore(impl_->texts);
    delete impl_;
    impl_ = nullptr;
}

}  // namespace qor
