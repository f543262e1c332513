#pragma once

#include <QMargins>

class QWidget;

// The frame that the window manager will put around a top-level window that
// is not mapped yet (_NET_REQUEST_FRAME_EXTENTS). Zero where there is no X11
// window manager that answers.
QMargins RequestFrameExtents(QWidget &window);
