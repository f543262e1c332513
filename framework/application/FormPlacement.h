// SPDX-License-Identifier: MIT

#pragma once

#include <QPoint>

class QWidget;

namespace framework {

// Where a top-level window goes when it is first shown. The compositor
// places every window on Wayland, so both only show the window there.
void ShowAtDesignedPosition(QWidget &window, QPoint position);

// Shows the window centred on the primary screen, its frame included, but
// never further left or higher than the desktop's edge.
void ShowCentredOnPrimaryScreen(QWidget &window);

} // namespace framework
