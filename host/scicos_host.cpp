#include "host/scicos_host.h"

#include <cstdio>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace serial {

void stop_simulation(const char* text) {
#if defined(_WIN32)
    Coserror("%s", text);
#else
    using coserror_routine = void (*)(const char*, ...);
    static coserror_routine coserror = reinterpret_cast<coserror_routine>(dlsym(RTLD_DEFAULT, "Coserror"));
    if (coserror != nullptr) {
        coserror("%s", text);
        return;
    }
    // Only a block run outside Xcos's simulator comes here.
    std::fprintf(stderr, "%s", text);
#endif
}

}  // namespace serial
