// SPDX-License-Identifier: MIT

#pragma once

#include <functional>
#include <xcb/xcb.h>

namespace framework::x11 {

// Runs a few requests of ours just before Qt's request that maps a window,
// on the same connection, so that the X server carries them out before the
// window leaves the Withdrawn state: a window manager, which reads a
// window's hints as it takes the window (ICCCM 4.1.4), reads them. Qt writes
// its own WM_NORMAL_HINTS in show() right before it maps the window, so
// anything written before show() would not last.
//
// The program's executable defines and exports xcb_map_window, which comes
// before libxcb's when Qt's xcb plugin looks the symbol up, and hands the
// call on to libxcb's (found with dlsym's RTLD_NEXT, so libxcb must be a
// shared library). While one of these lives, a map of its window runs the
// requests first, once; every other map goes straight through. Ran() tells
// whether the map came through here: a build or a Qt that maps another way
// leaves it false.
class RequestsBeforeMap
{
public:
    RequestsBeforeMap(xcb_window_t window, std::function<void()> requests);
    ~RequestsBeforeMap();
    RequestsBeforeMap(const RequestsBeforeMap &) = delete;
    RequestsBeforeMap &operator=(const RequestsBeforeMap &) = delete;

    bool Ran() const { return ran_; }

    // For the map hook: runs the requests if the window is the pending one.
    static void BeforeMapping(xcb_window_t window);

private:
    xcb_window_t window_;
    std::function<void()> requests_;
    bool ran_ = false;
};

} // namespace framework::x11
