// SPDX-License-Identifier: MIT

#pragma once

#include "x11/FrameCentring.h"

#include <QMargins>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <xcb/xcb.h>

class QWindow;

// What a window's placement needs to ask or tell an X11 window manager.
// Positions are the X server's pixels on the root.
namespace framework::x11 {

struct NativeWindow
{
    xcb_connection_t *connection;
    xcb_window_t id;
    xcb_window_t root;
};

// The window's X11 side, created but not mapped; none off X11.
std::optional<NativeWindow> NativeWindowOf(QWindow &window);

xcb_atom_t AtomOf(const NativeWindow &window, const char *name);

// The window manager's name (_NET_WM_NAME of its check window); empty when
// none runs.
std::string WindowManagerName(const NativeWindow &window);

bool HonoursCentreGravity(const NativeWindow &window);

// The frame that the window manager will put around the window
// (_NET_REQUEST_FRAME_EXTENTS), where it says that it answers and answers
// soon; none otherwise.
std::optional<QMargins> RequestFrameExtents(const NativeWindow &window);

// _NET_FRAME_EXTENTS, once the window manager has set them.
std::optional<QMargins> FrameExtents(const NativeWindow &window);

// Where the client area's corner lies now.
std::optional<QPoint> ClientCorner(const NativeWindow &window);

// Whether the window is not mapped, not even as a window manager's request;
// whether it is mapped and shown, its frame too.
bool Unmapped(const NativeWindow &window);
bool Viewable(const NativeWindow &window);

// Whether the window's parent is the root: not in a window manager's frame.
bool OnRoot(const NativeWindow &window);
// Whether it is in a frame of mutter 48's GTK frames client.
bool InMutterFrame(const NativeWindow &window);

// The window that `frame` is drawn around where it is one of mutter 48's GTK
// frames client's, which names it in _MUTTER_FRAME_FOR on each frame it
// makes, before mutter reparents the window into it; none for any other.
xcb_window_t MutterFrameClient(const NativeWindow &window, xcb_window_t frame);

// Asks the window manager to move the frame's outer corner there
// (_NET_MOVERESIZE_WINDOW with north-west gravity, where it is supported; a
// ConfigureWindow request with that gravity in the hints elsewhere): the one
// gravity that every window manager in the suite places alike.
void MoveFrame(const NativeWindow &window, QPoint corner);

// ICCCM's win_gravity, 1 to 9 row by row from the north-west: which point of
// the frame the window manager puts where that point of the client area was
// asked to be; and static, which places the client area itself.
constexpr uint32_t kStaticGravity = 10;
uint32_t Gravity(bool centreAcross, bool centreDown);

// Rewrites the gravity, and the position where one is given, in the
// WM_NORMAL_HINTS that Qt has written.
void SetGravity(const NativeWindow &window, uint32_t gravity,
                std::optional<QPoint> position = std::nullopt);

// The title bar's buttons and functions that a window asks for in its
// _MOTIF_WM_HINTS.
struct Buttons
{
    bool close;
    bool minimise;
    bool maximise;
};
void SetMotifHints(const NativeWindow &window, Buttons buttons);

// Shows the window with show(), which maps it, with its buttons written
// before show() and its gravity, where one is given, inside show(), after
// Qt's own size hints and just before Qt's map request: the window manager
// reads both as it takes the window. The buttons are kept true to the
// frame's title bar from then on (see FrameButtons).
void ShowWithHints(QWindow &handle, const NativeWindow &window, Buttons buttons,
                   std::optional<uint32_t> gravity, const std::function<void()> &show);

// Keeps the window's hints asking for the centred place until the window
// manager has framed and placed it there (see PlacementWatch). `unframed` is
// where the client area was asked to be for a window manager that reads
// centre gravity; none when the hints place the client area itself.
void WatchPlacement(QWindow &handle, const NativeWindow &window, const FrameCentring &centring,
                    std::optional<QPoint> unframed);

} // namespace framework::x11
