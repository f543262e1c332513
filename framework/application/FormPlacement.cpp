// SPDX-License-Identifier: MIT

#include "application/FormPlacement.h"

#include "x11/FrameCentring.h"
#include "x11/PlacementWatch.h"
#include "x11/ShowWithHints.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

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

x11::Buttons ButtonsOf(const QWidget &window)
{
    const Qt::WindowFlags flags = window.windowFlags();
    return {flags.testFlag(Qt::WindowCloseButtonHint), flags.testFlag(Qt::WindowMinimizeButtonHint),
            flags.testFlag(Qt::WindowMaximizeButtonHint)};
}

std::optional<x11::NativeWindow> NativeWindowOf(QWidget &window)
{
    window.winId(); // creates the native window, unmapped
    return window.windowHandle() ? x11::NativeWindowOf(*window.windowHandle()) : std::nullopt;
}

} // namespace

void ShowAtDesignedPosition(QWidget &window, QPoint position)
{
    if (OnWayland()) {
        window.show();
        return;
    }
    window.move(position);
    if (const std::optional<x11::NativeWindow> native = NativeWindowOf(window))
        x11::ShowWithHints(*window.windowHandle(), *native, ButtonsOf(window), std::nullopt,
                           [&window] { window.show(); });
    else
        window.show();
}

void ShowCentredOnPrimaryScreen(QWidget &window)
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (OnWayland() || !primary) {
        window.show();
        return;
    }
    const std::optional<x11::NativeWindow> native = NativeWindowOf(window);
    const x11::FrameCentring centring(*primary, window.size());
    const std::optional<QMargins> frame = native && !x11::HonoursCentreGravity(*native)
                                              ? x11::RequestFrameExtents(*native)
                                              : std::nullopt;
    std::optional<uint32_t> gravity;
    if (frame) {
        // Knowing the frame, the client area goes where the centred frame has
        // it, with Qt's own static gravity.
        window.setGeometry(QRect(centring.ClientCornerInUnits(*frame), window.size()));
    } else {
        // With centre gravity the window manager centres the frame on the
        // client area's centre, whatever size the frame is: nothing to ask.
        const QRect screen = primary->geometry();
        const QRect desktop = primary->virtualGeometry();
        const Axis across = Place(screen.left(), screen.width(), window.width(), desktop.left());
        const Axis down = Place(screen.top(), screen.height(), window.height(), desktop.top());
        window.setGeometry(QRect(QPoint(across.start, down.start), window.size()));
        gravity = x11::Gravity(across.centred, down.centred);
    }
    if (!native) {
        window.show();
        return;
    }
    // Centre gravity asks for the client area centred as if it had no frame.
    const std::optional<QPoint> unframed =
        gravity ? std::optional(centring.ClientCorner(QMargins())) : std::nullopt;
    // Keeps the hints asking for the centred place until the window manager
    // has placed the frame there; owned by the window.
    new x11::PlacementWatch(*window.windowHandle(), *native, centring, unframed);
    x11::ShowWithHints(*window.windowHandle(), *native, ButtonsOf(window), gravity,
                       [&window] { window.show(); });
}

} // namespace framework
