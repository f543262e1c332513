// SPDX-License-Identifier: MIT

#include "x11/PlacementWatch.h"

#include "x11/Xcb.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWindow>

#include <cstdlib>

namespace framework::x11 {

namespace {

// A frame of odd size has no whole-pixel centre, and window managers round
// it either way.
bool Near(QPoint a, QPoint b)
{
    return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1;
}

} // namespace

PlacementWatch::PlacementWatch(QWindow &window, NativeWindow native, FrameCentring centring)
    : QObject(&window), native_(native), centring_(centring),
      frameExtents_(AtomOf(native, "_NET_FRAME_EXTENTS")),
      managerCheck_(AtomOf(native, "_NET_SUPPORTING_WM_CHECK"))
{
    QCoreApplication::instance()->installNativeEventFilter(this);
    // A window manager that starts later names itself on the root; the
    // connection is Qt's, so its own events on the root stay selected.
    xcb_connection_t *c = native_.connection;
    const xcb::ReplyPtr<xcb_get_window_attributes_reply_t> root(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, native_.root), nullptr));
    if (root && !(root->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
        const uint32_t mask = root->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, native_.root, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(c);
    // The window manager may have framed it already.
    QTimer::singleShot(0, this, &PlacementWatch::Check);
}

PlacementWatch::~PlacementWatch()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool PlacementWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (finished_ || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window == native_.id && notify->atom == frameExtents_)
            Check();
        // A window manager that went away before it took the window never
        // mapped it, and the next one does not see the request: ask again.
        if (notify->window == native_.root && notify->atom == managerCheck_ && Unmapped(native_)) {
            xcb_map_window(native_.connection, native_.id);
            xcb_flush(native_.connection);
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY:
        if (reinterpret_cast<const xcb_configure_notify_event_t *>(event)->window == native_.id)
            Check();
        break;
    case XCB_REPARENT_NOTIFY:
        if (reinterpret_cast<const xcb_reparent_notify_event_t *>(event)->window == native_.id)
            Check();
        break;
    default:
        break;
    }
    return false;
}

void PlacementWatch::Check()
{
    if (finished_)
        return;
    const std::optional<QMargins> frame = FrameExtents(native_);
    const std::optional<QPoint> client = ClientCorner(native_);
    if (!frame || !client)
        return;
    const QPoint wanted = centring_.ClientCorner(*frame);
    if (Near(*client, wanted)) {
        Finish(*client);
        return;
    }
    if (moved_)
        return;
    // Framed, but not centred: the frame's size came too late, or the window
    // manager placed this gravity its own way. With static gravity the move
    // places the client area itself.
    moved_ = true;
    SetGravity(native_, kStaticGravity, wanted);
    const uint32_t corner[] = {static_cast<uint32_t>(wanted.x()),
                               static_cast<uint32_t>(wanted.y())};
    xcb_configure_window(native_.connection, native_.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                         corner);
    xcb_flush(native_.connection);
    // A window manager that does not move it leaves it where it is.
    QTimer::singleShot(2000, this, [this] {
        if (const std::optional<QPoint> now = ClientCorner(native_))
            Finish(*now);
    });
}

void PlacementWatch::Finish(QPoint client)
{
    finished_ = true;
    SetGravity(native_, kStaticGravity, client);
    xcb_flush(native_.connection);
    deleteLater();
}

} // namespace framework::x11
