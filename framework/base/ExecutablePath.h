// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

namespace framework {

// The full path that the running executable was started from, every byte of
// it kept (see FileNameFromBytes). Read at the first call, at start-up, and
// kept: a package upgrade that later replaces or removes the file changes
// neither the caption nor the folder. Empty when the system does not tell
// it (no /proc, or a path longer than the kernel gives).
QString ExecutablePath();

} // namespace framework
