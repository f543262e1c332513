// SPDX-License-Identifier: MIT

#pragma once

#include "x11/WindowPlacement.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

class QWindow;

namespace framework::x11 {

// Keeps a window's Motif hints true to the title bar that its frame draws.
// mutter 48 draws X11 frames in a GTK 4 client of its own,
// mutter-x11-frames, whose title bar shows minimise on every frame and
// maximise on every resizable one whatever the hints say, while mutter
// refuses both where the hints leave them out: buttons that do nothing. In
// such a frame (its _MUTTER_FRAME_FOR names the window) the hints allow
// both, so that they work; in any other frame, or none, they ask for the
// form's buttons again. Made before the window is shown, as it hears of the
// frame by the window's ReparentNotify.
class FrameButtons : public QObject, public QAbstractNativeEventFilter
{
public:
    FrameButtons(QWindow &handle, NativeWindow window, Buttons buttons);
    ~FrameButtons() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;

private:
    NativeWindow window_;
    Buttons buttons_;
    bool widened_ = false;
};

} // namespace framework::x11
