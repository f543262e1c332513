#pragma once

#include <QPoint>

class QWidget;

namespace framework {

// Where a top-level window goes when it is first shown. The compositor
// places every window on Wayland, so both do nothing there.
void MoveToDesignedPosition(QWidget &window, QPoint position);

// Centres the window on the primary screen, its frame included, but never
// further left or higher than the desktop's edge.
void CentreOnPrimaryScreen(QWidget &window);

} // namespace framework
