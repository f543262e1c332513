// SPDX-License-Identifier: MIT

#pragma once

#include "x11/FrameCentring.h"
#include "x11/WindowPlacement.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>

#include <array>
#include <optional>

class QWindow;

namespace framework::x11 {

// Watches a window that was shown centred until its window manager has
// framed and placed it, whenever that is: the frame's size may come long
// after the window is shown, and a window manager may start, or start
// again, in between. The window's hints ask for the centred place until
// then. Once the frame is where it belongs, they say static gravity at the
// client area's place, as Qt's own do: a window manager that takes the
// window over later leaves it there, and a resize keeps the client area's
// corner. A frame placed elsewhere is moved there, twice at most. When
// another window manager takes the window over later, the client area goes
// back to where it was if the new one puts it elsewhere. What the user or
// the window manager does on purpose meanwhile (a move, iconified,
// maximised) is kept, and ends the watch's own placing. Made before the
// window is shown, so that it hears of a window manager that starts from
// then on.
class PlacementWatch : public QObject, public QAbstractNativeEventFilter
{
public:
    PlacementWatch(QWindow &window, NativeWindow native, FrameCentring centring,
                   std::optional<QPoint> unframed);
    ~PlacementWatch() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;

private:
    void Check();
    void Settled();
    QPoint Wanted(QMargins frame) const;
    bool PlacedRight(QPoint client) const;
    void Finish(QPoint client);
    void MapAgainIfLost();
    void Unframed();
    void TakenOver(bool framed);
    bool HeldByTheWindowManager() const;
    xcb_window_t Manager() const;
    void HearRequests(bool hear);
    bool Request(const xcb_client_message_event_t &message);

    NativeWindow native_;
    FrameCentring centring_;
    std::optional<QPoint> unframed_; // where centre gravity asks for it
    xcb_atom_t frameExtents_;
    xcb_atom_t managerCheck_;
    xcb_atom_t wmState_;
    xcb_atom_t netWmState_;
    std::array<xcb_atom_t, 5> heldStates_; // maximised, full screen, ...
    xcb_atom_t moveResizeWindow_;
    xcb_atom_t moveResize_;
    xcb_atom_t changeState_;
    std::array<xcb_atom_t, 5> otherRequests_; // to the window manager, not about the place
    bool qtHearsRequests_ = false;            // Qt itself selects the root's substructure
    bool hearing_ = false;
    std::optional<QPoint> asked_;     // the frame's corner the watch asked for last
    xcb_window_t manager_ = XCB_NONE; // the window manager's check window
    QTimer settle_;
    int moves_ = 0;
    QTimer remap_;
    int remaps_ = 0;
    std::optional<QPoint> target_; // where a restarted window manager leaves it
    std::optional<QPoint> kept_;   // the client area's place once counted
    bool finished_ = false;
    bool reframed_ = true;     // by the window manager that placed it last
    xcb_window_t parent_;      // as last heard
    bool framed_ = false;      // in a window manager's frame, as last heard
    bool shown_ = false;       // mapped, as last heard
    bool placedRight_ = false; // this window manager has had it where it belongs
    bool deliberate_ = false;  // the user, a pager or the window manager acted on it
};

} // namespace framework::x11
