// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

namespace framework {

// The full path of the running executable, every byte of it kept (see
// FileNameFromBytes); empty when the system does not tell it.
QString ExecutablePath();

} // namespace framework
