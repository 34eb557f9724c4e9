// What the platform half of the state file parser supplies: the hand-over of
// Expat's element name and attributes to the handler as zero-terminated
// UTF-16 texts. Creating, feeding and stopping the parser is shared.
#pragma once

#include <expat.h>

#include "state/StateFileParser.h"

namespace qor {

// Storage the conversion keeps between start tags so that it is reused;
// null where Expat already delivers UTF-16 and nothing is converted.
struct ElementTextStore;

// 0 with the store (possibly null), or rc::kOutOfMemory.
ResultCode CreateElementTextStore(ElementTextStore*& store) noexcept;
void FreeElementTextStore(ElementTextStore* store) noexcept;

// Converts one start tag's name and attribute list and calls the handler
// with them; a failed conversion gives its result without calling it.
ResultCode DeliverStartElement(ElementTextStore* store, const XML_Char* name, const XML_Char** attributes,
                               StartElementHandler handler, void* context) noexcept;

}  // namespace qor
