// The system's Expat delivers UTF-8: names and values are converted to
// UTF-16 here, before the handler sees them.
#include "state/StateFileParser.h"

#include <expat.h>

#include <new>
#include <vector>

#include "runtime/strings/TextEncoding.h"
#include "state/HeapAllocator.h"

namespace qor {

// The parser rejected the content.
constexpr ResultCode kMalformedContent = MakeResult(0xE0010001);

struct StateFileParser::Impl {
    XML_Parser parser = nullptr;
    void* context = nullptr;
    StartElementHandler handler = nullptr;
    ResultCode stopped = 0;
    // Converted texts, kept between calls so their storage is reused.
    std::vector<WideString, HeapAllocator<WideString>> texts;
    std::vector<const WideChar*, HeapAllocator<const WideChar*>> pointers;
};

namespace {

ResultCode ConvertElement(StateFileParser::Impl& impl, const XML_Char* name, const XML_Char** attributes) {
    std::size_t count = 1;
    for (const XML_Char** a = attributes; a && *a; ++a) ++count;
    if (impl.texts.size() < count) impl.texts.resize(count);
    impl.pointers.clear();
    impl.pointers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char* source = i == 0 ? name : attributes[i - 1];
        WideString& text = impl.texts[i];
        ResultCode r = BytesToWide(source, kToTerminator, TextEncoding::Utf8, text);
        if (r < 0) return r;
        if (i > 0) impl.pointers.push_back(text.Text());
    }
    impl.pointers.push_back(nullptr);
    return impl.handler(impl.context, impl.texts[0].Text(), impl.pointers.data());
}

void XMLCALL OnStartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    auto* impl = static_cast<StateFileParser::Impl*>(userData);
    if (impl->stopped < 0) return;
    // Exceptions must not cross the C parser's frames.
    ResultCode r = CatchResult([&] { return ConvertElement(*impl, name, attributes); });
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
