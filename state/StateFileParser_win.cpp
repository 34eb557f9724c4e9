// Expat built with UTF-16 XML_Char (wchar_t): names and values are handed on
// as they come.
#include "state/StateFileParserExpat.h"

static_assert(sizeof(XML_Char) == sizeof(qor::WideChar), "Expat must be built with 16-bit XML_Char");

namespace qor {

// Nothing is converted, so nothing is stored.
ResultCode CreateElementTextStore(ElementTextStore*& store) noexcept {
    store = nullptr;
    return 0;
}

void FreeElementTextStore(ElementTextStore*) noexcept {}

ResultCode DeliverStartElement(ElementTextStore*, const XML_Char* name, const XML_Char** attributes,
                               StartElementHandler handler, void* context) noexcept {
    return handler(context, reinterpret_cast<const WideChar*>(name),
                   reinterpret_cast<const WideChar* const*>(attributes));
}

}  // namespace qor
