// SPDX-License-Identifier: MIT

#include "x11/RequestsBeforeMap.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <utility>

namespace framework::x11 {

namespace {

// The one pending window, mapped on Qt's GUI thread: set and cleared by the
// RequestsBeforeMap that owns it.
RequestsBeforeMap *pending = nullptr;

} // namespace

RequestsBeforeMap::RequestsBeforeMap(xcb_window_t window, std::function<void()> requests)
    : window_(window), requests_(std::move(requests))
{
    pending = this;
}

RequestsBeforeMap::~RequestsBeforeMap()
{
    if (pending == this)
        pending = nullptr;
}

void RequestsBeforeMap::BeforeMapping(xcb_window_t window)
{
    RequestsBeforeMap *const waiting = pending;
    if (!waiting || waiting->window_ != window || waiting->ran_)
        return;
    waiting->ran_ = true;
    waiting->requests_();
}

} // namespace framework::x11

namespace {

using MapWindow = xcb_void_cookie_t (*)(xcb_connection_t *, xcb_window_t);

// libxcb's own, the next definition after the executable's. Without it no
// window could be mapped at all: where the program's libxcb is no shared
// library after it, the first map says so and ends the program.
MapWindow LibxcbMapWindow()
{
    if (void *const next = dlsym(RTLD_NEXT, "xcb_map_window"))
        return reinterpret_cast<MapWindow>(next);
    const char *const why = dlerror();
    std::fprintf(stderr, "%s: libxcb's xcb_map_window is not found after the program's own: %s\n",
                 program_invocation_short_name, why ? why : "no shared libxcb is loaded");
    std::abort();
}

} // namespace

// Qt's xcb plugin maps every window through this; libxcb's own does the rest.
// The plugin binds to it only while the executable exports it: its
// visibility stays default whatever the build's default is, and the
// application layer has the linker export it.
extern "C" __attribute__((visibility("default"))) xcb_void_cookie_t
xcb_map_window(xcb_connection_t *connection, xcb_window_t window)
{
    static const MapWindow next = LibxcbMapWindow();
    framework::x11::RequestsBeforeMap::BeforeMapping(window);
    return next(connection, window);
}
