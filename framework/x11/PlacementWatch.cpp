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

PlacementWatch::PlacementWatch(QWindow &window, NativeWindow native, FrameCentring centring,
                               std::optional<QPoint> unframed)
    : QObject(&window), native_(native), centring_(centring), unframed_(unframed),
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
    settle_.setSingleShot(true);
    connect(&settle_, &QTimer::timeout, this, &PlacementWatch::Settled);
    // A window manager that ends between the map request and its answer
    // leaves the window unmapped, and the next one never hears of it: the
    // request goes again as the next one names itself, and each second for
    // a while, until the window is mapped.
    connect(&remap_, &QTimer::timeout, this, &PlacementWatch::MapAgainIfLost);
    remap_.start(1000);
}

// The window manager that framed the window went away before its place was
// counted, and left the client area where its frame had it. Centre gravity
// at that place would have the next window manager centre the frame on it,
// half a frame lower than centred: the client area goes back to where it
// asked to be. Should the next one already be there, this is a request to
// it, which it places by the same gravity.
void PlacementWatch::Unframed()
{
    if (!unframed_)
        return;
    const uint32_t values[] = {static_cast<uint32_t>(unframed_->x()),
                               static_cast<uint32_t>(unframed_->y())};
    xcb_configure_window(native_.connection, native_.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                         values);
    xcb_flush(native_.connection);
}

void PlacementWatch::MapAgainIfLost()
{
    if (++remaps_ > 10 || !Unmapped(native_)) {
        remap_.stop();
        return;
    }
    xcb_map_window(native_.connection, native_.id);
    xcb_flush(native_.connection);
}

PlacementWatch::~PlacementWatch()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool PlacementWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if (finished_) {
        // Another window manager takes the window over: it goes on where it
        // was, wherever the new one puts it first.
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
            notify->window == native_.root && notify->atom == managerCheck_) {
            target_ = ClientCorner(native_);
            finished_ = false;
            reframed_ = false;
            moves_ = 0;
        }
        return false;
    }
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window == native_.id && notify->atom == frameExtents_)
            Check();
        if (notify->window == native_.root && notify->atom == managerCheck_)
            MapAgainIfLost();
        break;
    }
    case XCB_CONFIGURE_NOTIFY:
        if (reinterpret_cast<const xcb_configure_notify_event_t *>(event)->window == native_.id)
            Check();
        break;
    case XCB_REPARENT_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        if (notify->window == native_.id) {
            // Into a frame: the new window manager has taken the window.
            reframed_ = reframed_ || notify->parent != native_.root;
            if (notify->parent == native_.root)
                Unframed();
            Check();
        }
        break;
    }
    case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t *>(event)->window == native_.id)
            Check();
        break;
    default:
        break;
    }
    return false;
}

// Each change of the window's frame or place: the window manager may still
// be placing it, so its place counts once it has held for a moment.
void PlacementWatch::Check()
{
    if (!finished_ && reframed_)
        settle_.start(150);
}

void PlacementWatch::Settled()
{
    // The frame's size may have come as the answer to a request, before the
    // window manager has taken the window: placed means shown.
    const std::optional<QMargins> frame = FrameExtents(native_);
    const std::optional<QPoint> client = ClientCorner(native_);
    if (finished_ || !frame || !client || !Viewable(native_))
        return;
    // A frame's size on a window outside any frame is what a window manager
    // that went away left: nothing is placed until the next one frames it.
    if (!frame->isNull() && OnRoot(native_))
        return;
    const QPoint wanted = Wanted(*frame);
    if (Near(*client, wanted)) {
        Finish(*client);
        return;
    }
    // Framed, but not where it belongs: the frame's size came too late, or
    // the window manager placed this gravity its own way.
    if (moves_ >= 2) {
        Finish(*client);
        return;
    }
    ++moves_;
    MoveFrame(native_, wanted - QPoint(frame->left(), frame->top()));
    xcb_flush(native_.connection);
    // A window manager that does not move it leaves it where it is.
    settle_.start(2000);
}

QPoint PlacementWatch::Wanted(QMargins frame) const
{
    return target_ ? *target_ : centring_.ClientCorner(frame);
}

void PlacementWatch::Finish(QPoint client)
{
    finished_ = true;
    unframed_.reset(); // the hints no longer say centre gravity
    remap_.stop();
    SetGravity(native_, kStaticGravity, client);
    xcb_flush(native_.connection);
}

} // namespace framework::x11
