// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace framework {

// The Qt platform that the program's window opens on: empty for the one the
// user chose, which Qt reads itself. Where the user has
// not chosen one (QT_QPA_PLATFORM), an X server that answers comes first,
// XWayland in a Wayland session included, since there a window can be
// placed and its hints are read; a Wayland compositor only where no X server
// answers. Qt's platform plugins end the process with abort() when they find
// no window system, so this looks first: where none answers, it says so in
// one line on stderr, naming the program, and gives none.
std::optional<QByteArray> ChoosePlatform(const QString &program);

} // namespace framework
