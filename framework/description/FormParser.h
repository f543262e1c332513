// SPDX-License-Identifier: MIT

#pragma once

#include "description/FormObject.h"

#include <QStringView>

namespace framework {

// Reads the text form of a form description:
//
//   object Form1: TForm1
//     Caption = 'Form1'
//     BorderIcons = [biSystemMenu]
//     object Button1: TButton
//       Left = 8
//     end
//   end
//
// Throws EFormDescriptionError, naming the line, on anything else.
FormObject ParseForm(QStringView text);

} // namespace framework
