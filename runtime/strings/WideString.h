// WideString (UTF-16) and ByteString (8-bit) texts.
#pragma once

#include "runtime/strings/BasicText.h"
