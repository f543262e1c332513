// SPDX-License-Identifier: MIT

#include "x11/WindowPlacement.h"

#include "x11/Xcb.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace framework::x11 {

namespace {

using xcb::Atom;
using xcb::Property;
using xcb::PropertyItems;
using xcb::ReplyPtr;

// Once the window manager has placed the window, Qt's own gravity goes back:
// the corner of the client area stays where it is when the window is later
// resized, as it does for every other window.
class GravityRestorer : public QObject
{
public:
    GravityRestorer(QWindow &window, NativeWindow x11) : QObject(&window), x11_(x11)
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            constexpr uint32_t kStaticGravity = 10;
            SetGravity(x11_, kStaticGravity);
            xcb_flush(x11_.connection);
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    NativeWindow x11_;
};

} // namespace

// The window's X11 side, created but not mapped; none off X11.
std::optional<NativeWindow> NativeWindowOf(QWindow &window)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return std::nullopt;
    xcb_connection_t *connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    if (!geometry)
        return std::nullopt;
    return NativeWindow{connection, id, geometry->root};
}

// Two window managers misplace a window of centre gravity: IceWM (3.3) puts
// the frame's corner where the client area's was asked to be, as for
// north-west gravity, and Openbox (3.6) shifts the frame the wrong way. Those
// get the frame asked for instead; metacity, mutter, KWin and xfwm4 centre it.
bool HonoursCentreGravity(const NativeWindow &window)
{
    xcb_connection_t *c = window.connection;
    const auto checkReply =
        Property(c, window.root, Atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1);
    const auto check = PropertyItems<xcb_window_t>(checkReply);
    if (check.size() != 1)
        return true;
    const auto name = Property(c, check[0], Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"), 64);
    const auto text = PropertyItems<char>(name);
    const std::string_view manager(text.data(), text.size());
    return !manager.starts_with("IceWM") && manager != "Openbox";
}

// The frame that the window manager will put around the window
// (_NET_REQUEST_FRAME_EXTENTS). Zero where the window manager does not say
// that it answers, or does not answer in time.
QMargins RequestFrameExtents(const NativeWindow &window)
{
    xcb_connection_t *c = window.connection;
    const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    const auto supported = Property(c, window.root, Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096);
    if (std::ranges::find(PropertyItems<xcb_atom_t>(supported), request) ==
        PropertyItems<xcb_atom_t>(supported).end())
        return {};

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window.id;
    message.type = request;
    xcb_send_event(c, false, window.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c);

    // Qt's own thread reads the connection's events, so poll the property
    // rather than wait for its PropertyNotify.
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(200);
    do {
        const auto reply = Property(c, window.id, extents, XCB_ATOM_CARDINAL, 4);
        const auto values = PropertyItems<uint32_t>(reply);
        if (values.size() == 4)
            return QMargins(static_cast<int>(values[0]), static_cast<int>(values[2]),
                            static_cast<int>(values[1]), static_cast<int>(values[3]));
        std::this_thread::sleep_for(milliseconds(1));
    } while (steady_clock::now() < deadline);
    return {};
}

// ICCCM's win_gravity, 1 to 9 row by row from the north-west: which point of
// the frame the window manager puts where that point of the client area
// was asked to be.
uint32_t Gravity(bool centreAcross, bool centreDown)
{
    return 1 + (centreAcross ? 1 : 0) + (centreDown ? 3 : 0);
}

// Rewrites the gravity in the WM_NORMAL_HINTS that Qt has just written.
void SetGravity(const NativeWindow &window, uint32_t gravity)
{
    constexpr uint32_t kUserPosition = 1u << 0;
    constexpr uint32_t kWindowGravity = 1u << 9;
    std::array<uint32_t, 18> hints{}; // flags, ..., win_gravity last
    const auto reply = Property(window.connection, window.id, XCB_ATOM_WM_NORMAL_HINTS,
                                XCB_ATOM_WM_SIZE_HINTS, hints.size());
    const auto written = PropertyItems<uint32_t>(reply);
    std::copy_n(written.begin(), std::min(written.size(), hints.size()), hints.begin());
    hints.front() |= kUserPosition | kWindowGravity;
    hints.back() = gravity;
    xcb_change_property(window.connection, XCB_PROP_MODE_REPLACE, window.id,
                        XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, hints.size(),
                        hints.data());
}

void ShowWithGravity(const NativeWindow &window, uint32_t gravity,
                     const std::function<void()> &show)
{
    {
        // Qt writes its own gravity as it maps the window, and the window
        // manager reads it as it manages the window: the grab keeps it out
        // until ours is written.
        const xcb::ServerGrab grab(window.connection);
        show();
        SetGravity(window, gravity);
    }
}

void RestoreGravityOnceExposed(QWindow &handle, const NativeWindow &window)
{
    new GravityRestorer(handle, window); // owned by the window
}

} // namespace framework::x11
