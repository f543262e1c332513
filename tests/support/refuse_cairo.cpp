// SPDX-License-Identifier: MIT

// Preloaded into a test to make the system's Cairo look absent: every
// dlopen of libcairo fails, as it does where the library is not installed.
#include <cstring>
#include <dlfcn.h>

extern "C" void *dlopen(const char *file, int mode)
{
    if (file && std::strstr(file, "libcairo"))
        return nullptr;
    using Dlopen = void *(*)(const char *, int);
    static const auto next = reinterpret_cast<Dlopen>(dlsym(RTLD_NEXT, "dlopen"));
    return next(file, mode);
}
