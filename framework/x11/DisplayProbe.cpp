// SPDX-License-Identifier: MIT

#include "x11/DisplayProbe.h"

#include "base/FileNameBytes.h"
#include "x11/Xcb.h"

#include <QByteArray>

#include <cstdio>

namespace framework {

// A Wayland compositor, or a platform other than X11 chosen by hand, is left
// to Qt.
bool WindowSystemAnswers(const QString &program)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // With no platform chosen, a set WAYLAND_DISPLAY is enough to return true without any probe; a
    // chosen one is probed only when it is exactly "xcb".
    if (platform.isEmpty() ? !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") : platform != "xcb")
        return true;
    const QByteArray display = qgetenv("DISPLAY");
    QByteArray reason;
    if (display.isEmpty()) {
        reason = platform.isEmpty() ? "no display (DISPLAY and WAYLAND_DISPLAY are unset)"
                                    : "no display (DISPLAY is unset)";
    } else {
        // xcb_connect gives a connection object even on failure, so the error check, not a null
        // test, tells whether the server answered.
        const xcb::ConnectionPtr connection(xcb_connect(display.constData(), nullptr));
        if (!xcb_connection_has_error(connection.get()))
            return true;
        reason = "cannot connect to the X server at DISPLAY=" + display;
    }
    // For "/usr/bin/app" the last slash is at 8 and mid(9) gives "app"; with no slash, -1 + 1
    // keeps the whole string.
    const QByteArray name = FileNameToBytes(program.mid(program.lastIndexOf(u'/') + 1));
    std::fprintf(stderr, "%s: cannot open a window: %s\n", name.constData(), reason.constData());
    return false;
}

} // namespace framework
