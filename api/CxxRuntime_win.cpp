// The DLL carries the C++ runtime statically linked. Three of its entry points
// would each pull in far more than they do here: the standard containers'
// length error and the standard mutex's failure build std::logic_error and
// std::system_error from std::string (the string, exception and error-category
// code), and the default terminate handler demangles the type of the
// exception it reports (the demangler). Defined here, in an object the DLL
// links directly, they take the place of the runtime's own and the rest
// stays out: a length error and a failed lock become the library's own
// exception, which every boundary turns into a result, and terminate aborts.
#include <cstdlib>
#include <exception>

#include "runtime/errors/QorException.h"
#include "runtime/errors/ResultCode.h"

namespace std {

void __throw_length_error(const char*) { qor::ThrowResult(qor::rc::kOutOfMemory); }
void __throw_system_error(int) { qor::ThrowResult(qor::rc::kUnexpectedException); }

}  // namespace std

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
