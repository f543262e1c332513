// SPDX-License-Identifier: MIT

#pragma once

#include "x11/FrameCentring.h"
#include "x11/WindowPlacement.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

class QWindow;

namespace framework::x11 {

// Watches a window that was shown centred until its window manager has
// framed and placed it, whenever that is: the frame's size may come long
// after the window is shown, and a window manager may start, or start
// again, in between. The window's hints ask for the centred place until
// then. Once the frame is where it belongs, they say static gravity at the
// client area's place, as Qt's own do: a window manager that takes the
// window over later leaves it there, and a resize keeps the client area's
// corner. A frame placed elsewhere is moved there, once.
class PlacementWatch : public QObject, public QAbstractNativeEventFilter
{
public:
    PlacementWatch(QWindow &window, NativeWindow native, FrameCentring centring);
    ~PlacementWatch() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;

private:
    void Check();
    void Finish(QPoint client);

    NativeWindow native_;
    FrameCentring centring_;
    xcb_atom_t frameExtents_;
    xcb_atom_t managerCheck_;
    bool moved_ = false;
    bool finished_ = false;
};

} // namespace framework::x11
