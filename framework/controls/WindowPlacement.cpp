#include "WindowPlacement.h"

#include "Xcb.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace framework {

namespace {

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(u"wayland");
}

// The frame that the window manager will put around a top-level window that
// is not mapped yet (_NET_REQUEST_FRAME_EXTENTS). Zero where there is no X11
// window manager that answers.
QMargins RequestFrameExtents(QWidget &window)
{
    using xcb::Atom;
    using xcb::Property;
    using xcb::PropertyItems;
    using xcb::ReplyPtr;

    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return {};
    xcb_connection_t *connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId()); // created, not mapped

    const ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    if (!geometry)
        return {};
    const xcb_window_t root = geometry->root;

    // Ask only a window manager that says it answers, so that a bare X server
    // costs no wait.
    const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
    const auto supported =
        Property(connection, root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096);
    if (std::ranges::find(PropertyItems<xcb_atom_t>(supported), request) ==
        PropertyItems<xcb_atom_t>(supported).end())
        return {};

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, false, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);

    // Qt's own thread reads the connection's events, so poll the property
    // rather than wait for its PropertyNotify.
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(200);
    do {
        const auto reply = Property(connection, id, extents, XCB_ATOM_CARDINAL, 4);
        const auto values = PropertyItems<uint32_t>(reply);
        if (values.size() == 4)
            return QMargins(static_cast<int>(values[0]), static_cast<int>(values[2]),
                            static_cast<int>(values[1]), static_cast<int>(values[3]));
        std::this_thread::sleep_for(milliseconds(1));
    } while (steady_clock::now() < deadline);
    return {};
}

} // namespace

void MoveToDesignedPosition(QWidget &window, QPoint position)
{
    if (!OnWayland())
        window.move(position);
}

void CentreOnPrimaryScreen(QWidget &window)
{
    if (OnWayland())
        return;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    // The outer size counts the frame, which the window manager tells before
    // the window is mapped if it can, in the X server's pixels; Qt places
    // the window in its device-independent units. The centring is worked out
    // in device pixels, where both are whole, from the screen's corner,
    // which both units share.
    const double ratio = primary->devicePixelRatio();
    const QMargins frame = RequestFrameExtents(window);
    const QSize outer = (QSizeF(window.size()) * ratio).toSize().grownBy(frame);
    const QRect screen = primary->geometry();
    const QSize screenSize = (QSizeF(screen.size()) * ratio).toSize();
    const QPoint desktop = (primary->virtualGeometry().topLeft() - screen.topLeft()) * ratio;
    const QPoint frameCorner(std::max((screenSize.width() - outer.width()) / 2, desktop.x()),
                             std::max((screenSize.height() - outer.height()) / 2, desktop.y()));
    // setGeometry places the client area; the frame lies around it.
    const QPointF client = QPointF(frameCorner + QPoint(frame.left(), frame.top())) / ratio;
    window.setGeometry(QRect(screen.topLeft() + client.toPoint(), window.size()));
}

} // namespace framework
