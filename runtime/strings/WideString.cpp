#include "runtime/strings/WideString.h"

namespace qor {

template class BasicText<WideChar, 129>;
template class BasicText<char, 257>;

}  // namespace qor
