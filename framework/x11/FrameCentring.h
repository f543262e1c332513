// SPDX-License-Identifier: MIT

#pragma once

#include <QMargins>
#include <QPoint>
#include <QSize>

class QScreen;

namespace framework::x11 {

// Where a client area of a given size goes for its frame to be centred on a
// screen, but never further left or higher than the desktop's edge. The
// window manager tells the frame in the X server's pixels and Qt places the
// window in its device-independent units: the centring is worked out in
// device pixels, where both are whole, from the screen's corner, which both
// units share.
class FrameCentring
{
public:
    FrameCentring(const QScreen &screen, QSize clientUnits);

    // The client area's corner in the X server's pixels.
    QPoint ClientCorner(QMargins frame) const;
    // The same in Qt's units, for QWidget::setGeometry.
    QPoint ClientCornerInUnits(QMargins frame) const;

private:
    double ratio_;
    QPoint screenCorner_;
    QSize screen_;
    QPoint desktop_; // the desktop's corner from the screen's
    QSize client_;
};

} // namespace framework::x11
