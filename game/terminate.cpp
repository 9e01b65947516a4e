// The door carries the parts of the C++ runtime it uses (see the top-level
// CMakeLists.txt). The runtime's default handler for an uncaught exception
// prints the exception's type and brings the whole demangler with it, some
// 50 KB of code mapped into every door for an end that the door's own code,
// which raises no exceptions, never takes. This handler stands in for it: it
// is linked only into the door built with the static runtime, where its
// definition keeps the runtime's own from being linked.
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

[[noreturn]] void Terminate() {
    std::fputs("zavrin: internal error, the door cannot go on\n", stderr);
    std::abort();
}

} // namespace

namespace __cxxabiv1 {
std::terminate_handler __terminate_handler = Terminate;
}
