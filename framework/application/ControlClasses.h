// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

class QWidget;
class TControl;

namespace framework {

// Creates a control of the class a form description names, owned by its
// parent; null when no control class has that name.
TControl *CreateControl(const QString &className, QWidget &parent);

} // namespace framework
