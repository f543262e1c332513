// SPDX-License-Identifier: MIT

#include "graphics/canvas/CairoLibrary.h"

#include <dlfcn.h>

namespace framework {

void CairoLibrary::Unloader::operator()(void *handle) const
{
    dlclose(handle);
}

const CairoLibrary *CairoLibrary::Get()
{
    static const std::unique_ptr<const CairoLibrary> library = Load();
    return library.get();
}

std::unique_ptr<const CairoLibrary> CairoLibrary::Load()
{
    // By soname alone, so that only the dynamic loader's search finds it.
    // Never unmapped, even by dlclose at exit: Cairo keeps caches in its
    // static data for as long as the process lives.
    void *handle = dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle)
        return nullptr;
    auto library = std::unique_ptr<CairoLibrary>(new CairoLibrary);
    library->handle_.reset(handle);
#define OVERLAY_RESOLVE(name)                                                                      \
    library->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                     \
    if (!library->name)                                                                            \
        return nullptr;
    OVERLAY_CAIRO_FUNCTIONS(OVERLAY_RESOLVE)
#undef OVERLAY_RESOLVE
    return library;
}

} // namespace framework
