// SPDX-License-Identifier: MIT

#include "x11/FrameButtons.h"

#include "x11/Xcb.h"

#include <QCoreApplication>
#include <QWindow>

namespace framework::x11 {

FrameButtons::FrameButtons(QWindow &handle, NativeWindow window, Buttons buttons)
    : QObject(&handle), window_(window), buttons_(buttons),
      frameFor_(AtomOf(window, "_MUTTER_FRAME_FOR"))
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

FrameButtons::~FrameButtons()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

// The frames client names the client window on each frame it makes, before
// mutter reparents the client into it.
bool FrameButtons::DrawnByMutterFrames(xcb_window_t frame) const
{
    const auto reply = xcb::Property(window_.connection, frame, frameFor_, XCB_ATOM_WINDOW, 1);
    const auto client = xcb::PropertyItems<xcb_window_t>(reply);
    return client.size() == 1 && client[0] == window_.id;
}

bool FrameButtons::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_REPARENT_NOTIFY)
        return false;
    const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
    if (reparent->window != window_.id)
        return false;
    const bool widen = reparent->parent != window_.root && DrawnByMutterFrames(reparent->parent);
    if (widen != widened_) {
        widened_ = widen;
        SetMotifHints(window_, widen ? Buttons{buttons_.close, true, true} : buttons_);
        xcb_flush(window_.connection);
    }
    return false;
}

} // namespace framework::x11
