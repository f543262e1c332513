// SPDX-License-Identifier: MIT

#pragma once

#include "x11/WindowPlacement.h"
#include "x11/Xcb.h"

#include <QObject>

#include <memory>

class QSocketNotifier;
class QWindow;

namespace framework::x11 {

// mutter 48's GTK frames draw minimise on a dialog's title bar too, and
// mutter refuses to minimise any window but a normal one: on a modal box,
// such as the error box, the button did nothing. While a modal window of
// the program's blocks this one and both are in those frames, a press of
// that button minimises this window instead, which mutter hides the box
// with and shows it again with. Only then does it listen on the root for
// the frame's request (WM_CHANGE_STATE, which a client hears through
// SubstructureNotify), on a connection of its own: through Qt's, every
// client's requests for Qt's windows would reach Qt too.
class DialogMinimise : public QObject
{
public:
    DialogMinimise(QWindow &handle, NativeWindow window);
    ~DialogMinimise() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Listen();
    void Read();
    bool OneOfTheDialogs(xcb_window_t client) const;

    QWindow &handle_;
    NativeWindow window_;
    xcb_atom_t changeState_;
    xcb::ConnectionPtr root_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace framework::x11
