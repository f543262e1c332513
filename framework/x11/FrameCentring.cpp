// SPDX-License-Identifier: MIT

#include "x11/FrameCentring.h"

#include <QScreen>

#include <algorithm>

namespace framework::x11 {

// Scales the client's size, the screen's size and the desktop's corner to device pixels once, as
// offsets from the unscaled screen corner, so that a query only adds the frame's margins, centres
// and clamps.
FrameCentring::FrameCentring(const QScreen &screen, QSize clientUnits)
    : ratio_(screen.devicePixelRatio()), screenCorner_(screen.geometry().topLeft()),
      screen_((QSizeF(screen.geometry().size()) * ratio_).toSize()),
      desktop_((screen.virtualGeometry().topLeft() - screenCorner_) * ratio_),
      client_((QSizeF(clientUnits) * ratio_).toSize())
{}

QPoint FrameCentring::ClientCorner(QMargins frame) const
{
    const QSize outer = client_.grownBy(frame);
    // A 1000-pixel screen and a 1200-pixel frame give -100, raised to 0 if the desktop starts
    // there.
    const QPoint frameCorner(std::max((screen_.width() - outer.width()) / 2, desktop_.x()),
                             std::max((screen_.height() - outer.height()) / 2, desktop_.y()));
    return screenCorner_ + frameCorner + QPoint(frame.left(), frame.top());
}

QPoint FrameCentring::ClientCornerInUnits(QMargins frame) const
{
    const QPointF offset = QPointF(ClientCorner(frame) - screenCorner_) / ratio_;
    return screenCorner_ + offset.toPoint();
}

} // namespace framework::x11
