// Expat built with UTF-16 XML_Char (wchar_t): names and values are handed on
// as they come.
#include "state/StateFileParser.h"

#include <expat.h>

#include <new>

static_assert(sizeof(XML_Char) == sizeof(qor::WideChar), "Expat must be built with 16-bit XML_Char");

namespace qor {

// The parser rejected the content.
constexpr ResultCode kMalformedContent = MakeResult(0xE0010001);

struct StateFileParser::Impl {
    XML_Parser parser = nullptr;
    void* context = nullptr;
    StartElementHandler handler = nullptr;
    ResultCode stopped = 0;
};

namespace {

void XMLCALL OnStartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    auto* impl = static_cast<StateFileParser::Impl*>(userData);
    if (impl->stopped < 0) return;
    const ResultCode r = impl->handler(impl->context, reinterpret_cast<const WideChar*>(name),
                                       reinterpret_cast<const WideChar* const*>(attributes));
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
    delete impl_;
    impl_ = nullptr;
}

}  // namespace qor
