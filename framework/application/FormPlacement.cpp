// SPDX-License-Identifier: MIT

#include "application/FormPlacement.h"

#include "x11/WindowPlacement.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace framework {

namespace {

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(u"wayland");
}

// Centred along an axis where the client area starts inside the desktop,
// else against the desktop's edge.
struct Axis
{
    int start;
    bool centred;
};
Axis Place(int screenStart, int screenLength, int length, int desktopStart)
{
    const int centred = screenStart + (screenLength - length) / 2;
    if (centred >= desktopStart)
        return {centred, true};
    return {desktopStart, false};
}

// Knowing the frame, the client area goes where the centred frame has it.
// The window manager tells the frame in the X server's pixels and Qt places
// the window in its device-independent units: the centring is worked out in
// device pixels, where both are whole, from the screen's corner, which both
// units share.
void ShowCentredAroundFrame(QWidget &window, QMargins frame, const QScreen &primary)
{
    const double ratio = primary.devicePixelRatio();
    const QSize outer = (QSizeF(window.size()) * ratio).toSize().grownBy(frame);
    const QRect screen = primary.geometry();
    const QSize screenSize = (QSizeF(screen.size()) * ratio).toSize();
    const QPoint desktop = (primary.virtualGeometry().topLeft() - screen.topLeft()) * ratio;
    const QPoint frameCorner(std::max((screenSize.width() - outer.width()) / 2, desktop.x()),
                             std::max((screenSize.height() - outer.height()) / 2, desktop.y()));
    // setGeometry places the client area; the frame lies around it.
    const QPointF client = QPointF(frameCorner + QPoint(frame.left(), frame.top())) / ratio;
    window.setGeometry(QRect(screen.topLeft() + client.toPoint(), window.size()));
    window.show();
}

} // namespace

void ShowAtDesignedPosition(QWidget &window, QPoint position)
{
    if (!OnWayland())
        window.move(position);
    window.show();
}

void ShowCentredOnPrimaryScreen(QWidget &window)
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (OnWayland() || !primary) {
        window.show();
        return;
    }
    const QRect screen = primary->geometry();
    const QRect desktop = primary->virtualGeometry();
    window.winId(); // creates the native window, unmapped
    const std::optional<x11::NativeWindow> native =
        window.windowHandle() ? x11::NativeWindowOf(*window.windowHandle()) : std::nullopt;
    if (native && !x11::HonoursCentreGravity(*native)) {
        ShowCentredAroundFrame(window, x11::RequestFrameExtents(*native), *primary);
        return;
    }

    // With centre gravity the window manager centres the frame on the client
    // area's centre, whatever size the frame is: no question to ask it.
    const Axis across = Place(screen.left(), screen.width(), window.width(), desktop.left());
    const Axis down = Place(screen.top(), screen.height(), window.height(), desktop.top());
    window.setGeometry(QRect(QPoint(across.start, down.start), window.size()));
    if (!native) {
        window.show();
        return;
    }
    // Qt starts its accessibility bridge with the first focused widget or
    // shown window, and without a session bus the bridge starts one through
    // the X server (dbus-launch), which must not happen while the window is
    // being shown: it is started here, before.
    QAccessible::isActive();
    x11::ShowWithGravity(*native, x11::Gravity(across.centred, down.centred),
                         [&window] { window.show(); });
    x11::RestoreGravityOnceExposed(*window.windowHandle(), *native);
}

} // namespace framework
