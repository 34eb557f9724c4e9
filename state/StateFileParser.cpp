// Drives Expat for the state file reader: one parser with a start-element
// handler that stops parsing at the first failure the handler reports.
//
// No writer produces a document type declaration, so one is refused before
// its internal subset can declare entities or attribute defaults. A piece of
// markup over 1 MiB (a start or end tag, a comment, a processing instruction,
// the declaration) is refused as well, by the handler that sees it whole,
// and so is unfinished markup that Expat holds beyond twice that size: Expat
// may wait for a pending token to double before it parses it again, so
// markup of up to 1 MiB can be held with as much again behind it.
#include "state/StateFileParser.h"

#include <new>

#include "state/StateFileParserExpat.h"

namespace qor {

constexpr XML_Index kMaxMarkupBytes = 1 << 20;
constexpr XML_Index kMaxHeldBytes = 2 * kMaxMarkupBytes;

struct StateFileParser::Impl {
    XML_Parser parser = nullptr;
    void* context = nullptr;
    StartElementHandler handler = nullptr;
    ResultCode stopped = 0;
    ElementTextStore* texts = nullptr;
    XML_Index fed = 0;  // bytes handed to the parser so far
    // Where the markup Expat holds unfinished begins, as far as it told: its
    // position after a parse, kept while it answers -1 (it forgets its
    // position whenever it moves or grows its buffer, until it parses again,
    // and it only ever moves forward).
    XML_Index heldFrom = 0;
};

namespace {

void Stop(StateFileParser::Impl* impl, ResultCode r) {
    impl->stopped = r;
    XML_StopParser(impl->parser, XML_FALSE);
}

// Inside a handler Expat's byte count is the length of the markup reported.
bool TooLong(StateFileParser::Impl* impl) {
    if (XML_GetCurrentByteCount(impl->parser) <= kMaxMarkupBytes) return false;
    Stop(impl, rc::kMalformedContent);
    return true;
}

void XMLCALL OnStartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    auto* impl = static_cast<StateFileParser::Impl*>(userData);
    if (impl->stopped < 0 || TooLong(impl)) return;
    const ResultCode r = DeliverStartElement(impl->texts, name, attributes, impl->handler, impl->context);
    if (r < 0) Stop(impl, r);
}

void XMLCALL OnEndElement(void* userData, const XML_Char*) { TooLong(static_cast<StateFileParser::Impl*>(userData)); }
void XMLCALL OnComment(void* userData, const XML_Char*) { TooLong(static_cast<StateFileParser::Impl*>(userData)); }
void XMLCALL OnProcessingInstruction(void* userData, const XML_Char*, const XML_Char*) {
    TooLong(static_cast<StateFileParser::Impl*>(userData));
}
void XMLCALL OnXmlDeclaration(void* userData, const XML_Char*, const XML_Char*, int) {
    TooLong(static_cast<StateFileParser::Impl*>(userData));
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
    XML_SetEndElementHandler(impl_->parser, OnEndElement);
    XML_SetCommentHandler(impl_->parser, OnComment);
    XML_SetProcessingInstructionHandler(impl_->parser, OnProcessingInstruction);
    XML_SetXmlDeclHandler(impl_->parser, OnXmlDeclaration);
    XML_SetStartDoctypeDeclHandler(impl_->parser, OnStartDoctype);
    return 0;
}

char* StateFileParser::Buffer(std::size_t length) noexcept {
    if (impl_ == nullptr || impl_->stopped < 0) return nullptr;
    return static_cast<char*>(XML_GetBuffer(impl_->parser, static_cast<int>(length)));
}

ResultCode StateFileParser::ParseBuffer(std::size_t length, bool final) noexcept {
    if (impl_ == nullptr) return rc::kNotPrepared;
    if (impl_->stopped < 0) return impl_->stopped;
    if (XML_ParseBuffer(impl_->parser, static_cast<int>(length), final ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR)
        return impl_->stopped < 0 ? impl_->stopped : rc::kMalformedContent;
    const XML_Index before = impl_->fed;
    impl_->fed += static_cast<XML_Index>(length);
    // Outside its callbacks the parser's position is just past the last
    // event: everything after it is held unfinished or not parsed yet. What
    // was held before this block counts, so that the limit does not depend
    // on the size of the blocks.
    const XML_Index position = XML_GetCurrentByteIndex(impl_->parser);
    if (position >= 0) impl_->heldFrom = position;
    if (before - impl_->heldFrom > kMaxHeldBytes) {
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
