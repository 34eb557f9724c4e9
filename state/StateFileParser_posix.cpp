// The system's Expat delivers UTF-8: names and values are converted to
// UTF-16 here, before the handler sees them.
#include <new>
#include <vector>

#include "runtime/errors/QorException.h"
#include "runtime/strings/TextEncoding.h"
#include "state/HeapAllocator.h"
#include "state/StateFileParserExpat.h"

namespace qor {

struct ElementTextStore {
    // Converted texts, kept between calls so their storage is reused.
    std::vector<WideString, HeapAllocator<WideString>> texts;
    std::vector<const WideChar*, HeapAllocator<const WideChar*>> pointers;
};

ResultCode CreateElementTextStore(ElementTextStore*& store) noexcept {
    store = new (std::nothrow) ElementTextStore;
    return store == nullptr ? rc::kOutOfMemory : 0;
}

void FreeElementTextStore(ElementTextStore* store) noexcept { delete store; }

namespace {

// ASCII, which every name and number of the file is, is widened unit by unit;
// any other text goes through the UTF-8 decoder.
ResultCode ToWide(const char* source, WideString& text) noexcept {
    std::size_t length = 0;
    unsigned char seen = 0;
    while (source[length] != 0) seen |= static_cast<unsigned char>(source[length++]);
    if (seen >= 0x80) return BytesToWide(source, length, TextEncoding::Utf8, text);
    const ResultCode r = text.SetLength(length);
    if (r < 0) return r;
    WideChar* units = text.Data();
    for (std::size_t i = 0; i < length; ++i) units[i] = static_cast<WideChar>(source[i]);
    return 0;
}

ResultCode ConvertElement(ElementTextStore& store, const XML_Char* name, const XML_Char** attributes,
                          StartElementHandler handler, void* context) {
    std::size_t count = 1;
    for (const XML_Char** a = attributes; a && *a; ++a) ++count;
    if (store.texts.size() < count) store.texts.resize(count);
    store.pointers.clear();
    store.pointers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char* source = i == 0 ? name : attributes[i - 1];
        WideString& text = store.texts[i];
        ResultCode r = ToWide(source, text);
        if (r < 0) return r;
        if (i > 0) store.pointers.push_back(text.Text());
    }
    store.pointers.push_back(nullptr);
    return handler(context, store.texts[0].Text(), store.pointers.data());
}

}  // namespace

ResultCode DeliverStartElement(ElementTextStore* store, const XML_Char* name, const XML_Char** attributes,
                               StartElementHandler handler, void* context) noexcept {
    // Exceptions must not cross the C parser's frames.
    return CatchResult([&] { return ConvertElement(*store, name, attributes, handler, context); });
}

}  // namespace qor
