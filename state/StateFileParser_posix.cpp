// The system's Expat delivers UTF-8: names and values are converted to
// UTF-16 here, before the handler sees them.
#include <cstring>
#include <new>
#include <vector>

#include "runtime/errors/QorException.h"
#include "runtime/strings/TextEncoding.h"
#include "state/HeapAllocator.h"
#include "state/StateFileParserExpat.h"

namespace qor {

struct ElementTextStore {
    // One start tag's texts, each zero-terminated, one after the other in
    // one block that is kept between calls: a tag costs no allocation once
    // the block has grown to the longest tag. Its size is its capacity;
    // `used` units hold texts.
    std::vector<WideChar, HeapAllocator<WideChar>> units;
    std::size_t used = 0;
    // Where each text starts in `units`, and the handler's attribute list.
    std::vector<std::size_t, HeapAllocator<std::size_t>> starts;
    std::vector<const WideChar*, HeapAllocator<const WideChar*>> pointers;
    // A text beyond ASCII, decoded before it is copied into the block.
    WideString decoded;
};

ResultCode CreateElementTextStore(ElementTextStore*& store) noexcept {
    store = new (std::nothrow) ElementTextStore;
    return store == nullptr ? rc::kOutOfMemory : 0;
}

void FreeElementTextStore(ElementTextStore* store) noexcept { delete store; }

namespace {

// Room for `count` more units in the block; throws for lack of memory.
WideChar* Room(ElementTextStore& store, std::size_t count) {
    if (store.units.size() - store.used < count) {
        const std::size_t needed = store.used + count;
        store.units.resize(needed > 2 * store.units.size() ? needed : 2 * store.units.size());
    }
    return store.units.data() + store.used;
}

// ASCII, which every name and number of the file is, is widened unit by unit;
// any other text goes through the UTF-8 decoder. A short text, as nearly all
// are, is widened while it is scanned, in room kept for that many units; a
// longer one is measured for the rest.
constexpr std::size_t kShortUnits = 256;

ResultCode AppendWide(ElementTextStore& store, const char* source) {
    WideChar* units = Room(store, kShortUnits + 1);
    unsigned char seen = 0;
    std::size_t length = 0;
    for (; length < kShortUnits; ++length) {
        const unsigned char byte = static_cast<unsigned char>(source[length]);
        if (byte == 0) break;
        seen |= byte;
        units[length] = byte;
    }
    if (length == kShortUnits) {
        const std::size_t end = length + std::strlen(source + length);
        units = Room(store, end + 1);
        for (; length < end; ++length) {
            const unsigned char byte = static_cast<unsigned char>(source[length]);
            seen |= byte;
            units[length] = byte;
        }
    }
    std::size_t wideLength = length;
    if (seen >= 0x80) {
        const ResultCode r = BytesToWide(source, length, TextEncoding::Utf8, store.decoded);
        if (r < 0) return r;
        wideLength = store.decoded.Length();
        units = Room(store, wideLength + 1);
        std::memcpy(units, store.decoded.Text(), wideLength * sizeof(WideChar));
    }
    units[wideLength] = 0;
    store.starts.push_back(store.used);
    store.used += wideLength + 1;
    return 0;
}

ResultCode ConvertElement(ElementTextStore& store, const XML_Char* name, const XML_Char** attributes,
                          StartElementHandler handler, void* context) {
    store.used = 0;
    store.starts.clear();
    ResultCode r = AppendWide(store, name);
    if (r < 0) return r;
    for (const XML_Char** a = attributes; a && *a; ++a) {
        r = AppendWide(store, *a);
        if (r < 0) return r;
    }
    // The block no longer grows: its texts' places are final.
    const WideChar* block = store.units.data();
    store.pointers.clear();
    for (std::size_t i = 1; i < store.starts.size(); ++i) store.pointers.push_back(block + store.starts[i]);
    store.pointers.push_back(nullptr);
    return handler(context, block + store.starts[0], store.pointers.data());
}

}  // namespace

ResultCode DeliverStartElement(ElementTextStore* store, const XML_Char* name, const XML_Char** attributes,
                               StartElementHandler handler, void* context) noexcept {
    // Exceptions must not cross the C parser's frames.
    return CatchResult([&] { return ConvertElement(*store, name, attributes, handler, context); });
}

}  // namespace qor
