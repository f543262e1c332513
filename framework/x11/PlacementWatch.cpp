// SPDX-License-Identifier: MIT

#include "x11/PlacementWatch.h"

#include "x11/Xcb.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace framework::x11 {

namespace {

// A frame of odd size has no whole-pixel centre, and window managers round
// it either way.
bool Near(QPoint a, QPoint b)
{
    return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1;
}

constexpr uint32_t kIconicState = 3; // ICCCM's WM_STATE

// Where a window manager holds a window by the user's choice or its own
// rules: not a place of the watch's to correct.
constexpr const char *kHeldStates[] = {"_NET_WM_STATE_MAXIMIZED_VERT",
                                       "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN",
                                       "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SHADED"};

// What else clients ask the window manager for through the root.
constexpr const char *kOtherRequests[] = {"_NET_ACTIVE_WINDOW", "_NET_CLOSE_WINDOW",
                                          "_NET_RESTACK_WINDOW", "_NET_WM_DESKTOP",
                                          "_NET_REQUEST_FRAME_EXTENTS"};

// A button held while the window moves: the user drags its frame.
bool ButtonHeld(const NativeWindow &window)
{
    xcb_connection_t *c = window.connection;
    const xcb::ReplyPtr<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, window.root), nullptr));
    constexpr uint16_t kButtons =
        XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3;
    return pointer && (pointer->mask & kButtons);
}

// The events that this connection selects on the root.
uint32_t RootEvents(const NativeWindow &window)
{
    xcb_connection_t *c = window.connection;
    const xcb::ReplyPtr<xcb_get_window_attributes_reply_t> root(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window.root), nullptr));
    return root ? root->your_event_mask : 0;
}

xcb_window_t Parent(const NativeWindow &window)
{
    xcb_connection_t *c = window.connection;
    const xcb::ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, window.id), nullptr));
    return tree ? tree->parent : xcb_window_t(XCB_NONE);
}

} // namespace

PlacementWatch::PlacementWatch(QWindow &window, NativeWindow native, FrameCentring centring,
                               std::optional<QPoint> unframed)
    : QObject(&window), native_(native), centring_(centring), unframed_(unframed),
      frameExtents_(AtomOf(native, "_NET_FRAME_EXTENTS")),
      managerCheck_(AtomOf(native, "_NET_SUPPORTING_WM_CHECK")),
      wmState_(AtomOf(native, "WM_STATE")), netWmState_(AtomOf(native, "_NET_WM_STATE")),
      moveResizeWindow_(AtomOf(native, "_NET_MOVERESIZE_WINDOW")),
      moveResize_(AtomOf(native, "_NET_WM_MOVERESIZE")),
      changeState_(AtomOf(native, "WM_CHANGE_STATE")), parent_(native.root)
{
    const auto atoms = [&](const auto &names, auto &into) {
        std::ranges::transform(names, into.begin(),
                               [&](const char *name) { return AtomOf(native, name); });
    };
    atoms(kHeldStates, heldStates_);
    atoms(kOtherRequests, otherRequests_);
    QCoreApplication::instance()->installNativeEventFilter(this);
    // A window manager that starts later names itself on the root.
    qtHearsRequests_ = RootEvents(native_) & XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    HearRequests(true);
    manager_ = Manager();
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

// What a pager, a task bar or a tool such as wmctrl asks the window manager
// to do with a window goes to the root as a client message, which any
// client that hears the root's substructure hears too: until its place is
// counted, the watch hears them (and keeps them from Qt, which would take
// its own activation request for focus).
void PlacementWatch::HearRequests(bool hear)
{
    hearing_ = hear;
    // The connection is Qt's: its own events on the root stay selected.
    uint32_t mask = RootEvents(native_) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (hear)
        mask |= XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    else if (!qtHearsRequests_)
        mask &= ~uint32_t(XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    xcb_change_window_attributes(native_.connection, native_.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(native_.connection);
}

// Whether the message is a request to the window manager, heard through
// the root; a move, an iconify or a maximise of this window is the user's.
bool PlacementWatch::Request(const xcb_client_message_event_t &message)
{
    const auto &data = message.data.data32;
    const auto held = [&](uint32_t atom) {
        return std::ranges::find(heldStates_, atom) != heldStates_.end();
    };
    bool act = false;
    if (message.type == moveResizeWindow_) {
        // The watch's own move comes back here as well.
        act = !asked_ || QPoint(int32_t(data[1]), int32_t(data[2])) != *asked_;
    } else if (message.type == moveResize_) {
        act = true;
    } else if (message.type == changeState_) {
        act = data[0] == kIconicState;
    } else if (message.type == netWmState_) {
        act = data[0] != 0 && (held(data[1]) || held(data[2]));
    } else if (std::ranges::find(otherRequests_, message.type) == otherRequests_.end()) {
        return false;
    }
    if (act && message.window == native_.id && !finished_) {
        deliberate_ = true;
        Check();
    }
    return true;
}

xcb_window_t PlacementWatch::Manager() const
{
    const auto reply =
        xcb::Property(native_.connection, native_.root, managerCheck_, XCB_ATOM_WINDOW, 1);
    const auto check = xcb::PropertyItems<xcb_window_t>(reply);
    return check.size() == 1 ? check[0] : xcb_window_t(XCB_NONE);
}

// Iconified, maximised, full screen or shaded: by the user, or by the window
// manager's own rules as it takes the window.
bool PlacementWatch::HeldByTheWindowManager() const
{
    xcb_connection_t *c = native_.connection;
    const auto state = xcb::Property(c, native_.id, wmState_, wmState_, 1);
    const auto items = xcb::PropertyItems<uint32_t>(state);
    if (!items.empty() && items[0] == kIconicState)
        return true;
    const auto net = xcb::Property(c, native_.id, netWmState_, XCB_ATOM_ATOM, 64);
    return std::ranges::any_of(xcb::PropertyItems<xcb_atom_t>(net), [&](xcb_atom_t atom) {
        return std::ranges::find(heldStates_, atom) != heldStates_.end();
    });
}

// The window manager that framed the window went away before its place was
// counted, and left the client area where its frame had it. Centre gravity
// at that place would have the next window manager centre the frame on it,
// half a frame lower than centred: the client area goes back to where it
// asked to be. Should the next one already be there, this is a request to
// it, which it places by the same gravity.
void PlacementWatch::Unframed()
{
    if (!unframed_ || deliberate_)
        return;
    const uint32_t values[] = {static_cast<uint32_t>(unframed_->x()),
                               static_cast<uint32_t>(unframed_->y())};
    xcb_configure_window(native_.connection, native_.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                         values);
    xcb_flush(native_.connection);
}

// An unmapped window that its window manager holds iconified or shaded is
// not a lost map request.
void PlacementWatch::MapAgainIfLost()
{
    if (++remaps_ > 10 || !Unmapped(native_) || HeldByTheWindowManager()) {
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

// Another window manager takes the window over, or the one that had it
// lets it go: the client area goes on where it was counted last, wherever
// the old one's leaving or the new one's taking puts it in between (a
// graceful one puts it on the root at its frame's outer corner, and KWin
// takes it into a frame of one pixel at the screen's corner first).
void PlacementWatch::TakenOver(bool framed)
{
    target_ = kept_;
    finished_ = false;
    reframed_ = framed;
    moves_ = 0;
    placedRight_ = false;
    deliberate_ = false;
    asked_.reset();
    HearRequests(true);
}

bool PlacementWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (hearing_ && type == XCB_CLIENT_MESSAGE &&
        Request(*reinterpret_cast<const xcb_client_message_event_t *>(event)))
        return !qtHearsRequests_;
    // The root's substructure, which Qt has not asked for; the window's own
    // structure comes on its own.
    if (hearing_ && !qtHearsRequests_ && type >= XCB_CREATE_NOTIFY &&
        type <= XCB_CIRCULATE_NOTIFY && type != XCB_MAP_REQUEST && type != XCB_CONFIGURE_REQUEST &&
        reinterpret_cast<const xcb_map_notify_event_t *>(event)->event == native_.root)
        return true;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window == native_.root && notify->atom == managerCheck_) {
            // Named again by the same one is no change of hands.
            const xcb_window_t manager = Manager();
            if (manager == manager_)
                return false;
            manager_ = manager;
            if (finished_)
                TakenOver(false);
            placedRight_ = false;
            MapAgainIfLost();
            return false;
        }
        if (notify->window == native_.id && !finished_ &&
            (notify->atom == frameExtents_ || notify->atom == wmState_ ||
             notify->atom == netWmState_))
            Check();
        return false;
    }
    if (type == XCB_REPARENT_NOTIFY) {
        const auto *notify = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        if (notify->event != native_.id)
            return false;
        parent_ = notify->parent;
        framed_ = parent_ != native_.root;
        if (finished_)
            TakenOver(framed_);
        // Into a frame: the new window manager has taken the window.
        reframed_ = reframed_ || framed_;
        if (!framed_) {
            placedRight_ = false;
            Unframed();
        }
        Check();
        return false;
    }
    if (type == XCB_CONFIGURE_NOTIFY) {
        const auto *notify = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (notify->event != native_.id)
            return false;
        // A window manager tells the client area's place on the root in a
        // configure event of its own making (ICCCM 4.1.5), whenever it moves
        // the frame: the user's moves included.
        const bool told = (event->response_type & 0x80) && framed_;
        const QPoint place(notify->x, notify->y);
        if (finished_) {
            // A window manager that lets the window go tells it a place at
            // its frame's outer corner, then puts it there on the root: a
            // told place counts while the window is still where it says, in
            // the frame it was last heard of. Openbox unmaps the window
            // before it tells, and may be descheduled before it reparents:
            // the window then still lies there, so a place told while it is
            // unmapped, as last heard, is none of the user's.
            if (told && shown_ && Parent(native_) == parent_ && ClientCorner(native_) == place)
                kept_ = place;
            return false;
        }
        if (told && !target_ && PlacedRight(place))
            placedRight_ = true;
        if (ButtonHeld(native_))
            deliberate_ = true;
        Check();
        return false;
    }
    if (type == XCB_UNMAP_NOTIFY &&
        reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->event == native_.id)
        shown_ = false;
    if (type == XCB_MAP_NOTIFY &&
        reinterpret_cast<const xcb_map_notify_event_t *>(event)->event == native_.id) {
        shown_ = true;
        Check();
    }
    return false;
}

// Whether the client area is where this window manager's frame should have
// it.
bool PlacementWatch::PlacedRight(QPoint client) const
{
    const std::optional<QMargins> frame = FrameExtents(native_);
    return frame && Near(client, Wanted(*frame));
}

// Each change of the window's frame or place: the window manager may still
// be placing it, so its place counts once it has held for a moment.
void PlacementWatch::Check()
{
    if (finished_ || !reframed_)
        return;
    // Where it stands now, if the window manager shows it so: once it was
    // there, a move away from it is not the window manager placing it.
    if (!target_ && framed_ && !placedRight_ && Viewable(native_))
        if (const std::optional<QPoint> client = ClientCorner(native_))
            placedRight_ = PlacedRight(*client);
    settle_.start(150);
}

void PlacementWatch::Settled()
{
    // The frame's size may have come as the answer to a request, before the
    // window manager has taken the window: placed means shown.
    const std::optional<QMargins> frame = FrameExtents(native_);
    const std::optional<QPoint> client = ClientCorner(native_);
    if (finished_ || !client)
        return;
    // Iconified or maximised by the user or the window manager's rules: that
    // is where it stays.
    if (framed_ && HeldByTheWindowManager()) {
        Finish(*client);
        return;
    }
    if (!frame || !Viewable(native_))
        return;
    // A frame's size on a window outside any frame is what a window manager
    // that went away left: nothing is placed until the next one frames it.
    if (!frame->isNull() && OnRoot(native_))
        return;
    const QPoint wanted = Wanted(*frame);
    // Where it belongs; or moved on purpose: dragged, or moved away from
    // where this window manager had already placed it right.
    if (Near(*client, wanted) || deliberate_ || placedRight_) {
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
    asked_ = wanted - QPoint(frame->left(), frame->top());
    MoveFrame(native_, *asked_);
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
    kept_ = client;
    // Its map may be read after the place is counted.
    shown_ = shown_ || Viewable(native_);
    unframed_.reset(); // the hints no longer say centre gravity
    remap_.stop();
    HearRequests(false);
    SetGravity(native_, kStaticGravity, client);
    xcb_flush(native_.connection);
}

} // namespace framework::x11
