// SPDX-License-Identifier: MIT

#include "x11/DialogMinimise.h"

#include <QEvent>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>

namespace framework::x11 {

DialogMinimise::DialogMinimise(QWindow &handle, NativeWindow window)
    : QObject(&handle), handle_(handle), window_(window),
      changeState_(AtomOf(window, "WM_CHANGE_STATE"))
{
    handle.installEventFilter(this);
}

DialogMinimise::~DialogMinimise() = default;

// Qt tells a window when a modal window starts and stops blocking it.
bool DialogMinimise::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &handle_) {
        if (event->type() == QEvent::WindowBlocked && !root_ && InMutterFrame(window_))
            Listen();
        else if (event->type() == QEvent::WindowUnblocked) {
            notifier_.reset();
            root_.reset();
        }
    }
    return false;
}

void DialogMinimise::Listen()
{
    xcb::ConnectionPtr connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get()))
        return;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection.get(), window_.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection.get());
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection.get()),
                                                  QSocketNotifier::Read);
    root_ = std::move(connection);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &DialogMinimise::Read);
}

bool DialogMinimise::OneOfTheDialogs(xcb_window_t client) const
{
    for (const QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->winId() != client || window->modality() == Qt::NonModal)
            continue;
        for (const QWindow *owner = window->transientParent(); owner;
             owner = owner->transientParent())
            if (owner == &handle_)
                return true;
    }
    return false;
}

void DialogMinimise::Read()
{
    constexpr uint32_t kIconicState = 3;
    bool minimise = false;
    while (const xcb::ReplyPtr<xcb_generic_event_t> event{xcb_poll_for_event(root_.get())}) {
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            continue;
        const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event.get());
        // The frames client asks for its frame window to be iconified. The
        // frame is read on this connection, where an error for a frame gone
        // meanwhile is one more event passed over, not Qt's to report.
        if (message->type == changeState_ && message->format == 32 &&
            message->data.data32[0] == kIconicState && message->window != window_.id &&
            OneOfTheDialogs(
                MutterFrameClient({root_.get(), window_.id, window_.root}, message->window)))
            minimise = true;
    }
    if (xcb_connection_has_error(root_.get())) {
        notifier_.reset(); // the X server is gone: Qt ends the program
        root_.reset();
    } else if (minimise) {
        // Maximised stays maximised when the window is restored.
        handle_.setWindowStates(handle_.windowStates() | Qt::WindowMinimized);
    }
}

} // namespace framework::x11
