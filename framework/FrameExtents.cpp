/*
 * Asks the window manager how wide a frame it will put around a window that is not yet mapped,
 * then polls for the answer. Every failure ends in empty margins: no X11 connection, no geometry,
 * a window manager that does not list the request, or no answer in time. A caller therefore cannot
 * tell these from a window without a frame. The calling thread is blocked for the whole exchange.
 */
#include "FrameExtents.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <span>
#include <thread>
#include <xcb/xcb.h>

namespace {

struct FreeDeleter
{
    // XCB allocates replies with malloc and leaves them to the caller, so they need free rather
    // than delete.
    void operator()(void *reply) const { std::free(reply); }
};
template <class Reply> using ReplyPtr = std::unique_ptr<Reply, FreeDeleter>;

xcb_atom_t Atom(xcb_connection_t *connection, std::string_view name)
{
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, false, static_cast<uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The span points into the reply, which must outlive it. Format is the item size in bits, so
// 4-byte items need 32; a missing property has format 0 and gives an empty span. A value of 16
// bytes then gives 4 items.
template <class Item>
std::span<const Item> PropertyItems(const ReplyPtr<xcb_get_property_reply_t> &reply)
{
    if (!reply || reply->format != 8 * sizeof(Item))
        return {};
    return {static_cast<const Item *>(xcb_get_property_value(reply.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / sizeof(Item)};
}

// The length counts 32-bit units, not bytes: 4 asks for up to 16 bytes.
ReplyPtr<xcb_get_property_reply_t> Property(xcb_connection_t *connection, xcb_window_t window,
                                            xcb_atom_t property, xcb_atom_t type, uint32_t length)
{
    return ReplyPtr<xcb_get_property_reply_t>(xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, property, type, 0, length),
        nullptr));
}

} // namespace

QMargins RequestFrameExtents(QWidget &window)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return {};
    // Borrowed from Qt, so it is not disconnected here.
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
    // The event goes to the root with the redirect mask, which the window manager selects there;
    // the message's window field tells which window is meant.
    xcb_send_event(connection, false, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);

    // Qt's own thread reads the connection's events, so poll the property
    // rather than wait for its PropertyNotify.
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(200);
    // Reads the property at least once. The deadline is checked only between passes, so the wait
    // can run slightly past 200 ms.
    do {
        const auto reply = Property(connection, id, extents, XCB_ATOM_CARDINAL, 4);
        const auto values = PropertyItems<uint32_t>(reply);
        // The property's order is left, right, top, bottom, while QMargins takes left, top, right,
        // bottom: 1, 2, 30, 4 becomes QMargins(1, 30, 2, 4).
        if (values.size() == 4)
            return QMargins(static_cast<int>(values[0]), static_cast<int>(values[2]),
                            static_cast<int>(values[1]), static_cast<int>(values[3]));
        std::this_thread::sleep_for(milliseconds(1));
    } while (steady_clock::now() < deadline);
    return {};
}
