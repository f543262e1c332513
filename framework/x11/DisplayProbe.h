// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

namespace framework {

// Qt's platform plugins end the process with abort() when they find no
// window system, so the application looks first. Where there is none, this
// says so in one line on stderr, naming the program, and answers false.
bool WindowSystemAnswers(const QString &program);

} // namespace framework
