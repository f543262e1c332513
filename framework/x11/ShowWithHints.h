// SPDX-License-Identifier: MIT

#pragma once

#include "x11/WindowPlacement.h"

#include <QWindow>

#include <cstdint>
#include <functional>
#include <optional>

namespace framework::x11 {

// Shows the window with show(), which maps it, with its buttons written
// before show() and its gravity, where one is given, inside show(), after
// Qt's own size hints and just before Qt's map request: the window manager
// reads both as it takes the window. The buttons are kept true to the
// frame's title bar from then on (see FrameButtons).
void ShowWithHints(QWindow &handle, const NativeWindow &window, Buttons buttons,
                   std::optional<uint32_t> gravity, const std::function<void()> &show);

} // namespace framework::x11
