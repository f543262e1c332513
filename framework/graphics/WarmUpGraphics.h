// SPDX-License-Identifier: MIT

#pragma once

namespace framework {

// Does ahead of the first drawing what it would otherwise pay for itself:
// loads the drawing library, and starts the graphics layer's threads and
// wakes them once. Call on the application object's thread,
// once the window is on the screen: it takes about a millisecond and a
// half, and the start-up would show it.
void WarmUpGraphics();

} // namespace framework
