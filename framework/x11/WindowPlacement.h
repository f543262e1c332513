// SPDX-License-Identifier: MIT

#pragma once

#include <QMargins>

#include <cstdint>
#include <functional>
#include <optional>
#include <xcb/xcb.h>

class QWindow;

// What a window's placement needs to ask or tell an X11 window manager.
namespace framework::x11 {

struct NativeWindow
{
    xcb_connection_t *connection;
    xcb_window_t id;
    xcb_window_t root;
};

// The window's X11 side, created but not mapped; none off X11.
std::optional<NativeWindow> NativeWindowOf(QWindow &window);

bool HonoursCentreGravity(const NativeWindow &window);

// The frame that the window manager will put around the window
// (_NET_REQUEST_FRAME_EXTENTS). Zero where the window manager does not say
// that it answers, or does not answer in time.
QMargins RequestFrameExtents(const NativeWindow &window);

// ICCCM's win_gravity, 1 to 9 row by row from the north-west: which point of
// the frame the window manager puts where that point of the client area was
// asked to be.
uint32_t Gravity(bool centreAcross, bool centreDown);

// Rewrites the gravity in the WM_NORMAL_HINTS that Qt has written.
void SetGravity(const NativeWindow &window, uint32_t gravity);

// Shows the window with show(), which maps it, and has the window manager
// read the given gravity when it manages it.
void ShowWithGravity(const NativeWindow &window, uint32_t gravity,
                     const std::function<void()> &show);

// Once the window is on the screen, Qt's own gravity goes back, so that a
// later resize keeps the client area's corner where it is.
void RestoreGravityOnceExposed(QWindow &handle, const NativeWindow &window);

} // namespace framework::x11
