// The C++ runtime's default terminate handler prints the type of an
// uncaught exception, demangled, to a console that this windowed program
// does not have; the demangler alone is some 45 KB of a stub whose every
// byte is copied into each self-decrypting program. This definition takes
// the place of the library's, so the linker leaves the demangler out. No
// exception is meant to get this far: every window procedure and wWinMain
// catch what reaches them.
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
