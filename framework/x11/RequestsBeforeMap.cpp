// SPDX-License-Identifier: MIT

#include "x11/RequestsBeforeMap.h"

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

// Qt's xcb plugin maps every window through this; libxcb's own does the rest.
extern "C" xcb_void_cookie_t xcb_map_window(xcb_connection_t *connection, xcb_window_t window)
{
    using MapWindow = xcb_void_cookie_t (*)(xcb_connection_t *, xcb_window_t);
    static const auto next = reinterpret_cast<MapWindow>(dlsym(RTLD_NEXT, "xcb_map_window"));
    framework::x11::RequestsBeforeMap::BeforeMapping(window);
    return next(connection, window);
}
