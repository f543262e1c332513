// SPDX-License-Identifier: MIT

#include "x11/FrameButtons.h"

#include <QCoreApplication>
#include <QWindow>

namespace framework::x11 {

// Filters the application's native events for this window's reparenting and rewrites its Motif
// hints when it enters or leaves a mutter frame. The flag widened_ starts false, so the first
// write happens only on entering such a frame.
FrameButtons::FrameButtons(QWindow &handle, NativeWindow window, Buttons buttons)
    : QObject(&handle), window_(window), buttons_(buttons)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

FrameButtons::~FrameButtons()
{
    // The application object may already be gone when the window is destroyed.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool FrameButtons::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks an event sent by another client.
    if ((event->response_type & 0x7f) != XCB_REPARENT_NOTIFY)
        return false;
    const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
    if (reparent->window != window_.id)
        return false;
    // A window back on the root has no frame to ask about.
    const bool widen = reparent->parent != window_.root &&
                       MutterFrameClient(window_, reparent->parent) == window_.id;
    if (widen != widened_) {
        widened_ = widen;
        SetMotifHints(window_, widen ? Buttons{buttons_.close, true, true} : buttons_);
        xcb_flush(window_.connection);
    }
    return false;
}

} // namespace framework::x11
