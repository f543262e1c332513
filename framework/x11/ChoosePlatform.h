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
// answers. Qt ends the process with abort() when its platform plugin finds
// no window system, or when it has no plugin for the platform (Debian ships
// the Wayland one apart, in qt6-wayland), so this looks first: a display
// counts only where Qt has the plugin for it. Where none is left, it says so
// in one line on stderr, naming the program, and gives none. `program` is
// the executable's path, whose folder Qt searches for plugins too.
std::optional<QByteArray> ChoosePlatform(const QString &program);

} // namespace framework
