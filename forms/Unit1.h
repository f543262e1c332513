// SPDX-License-Identifier: MIT

#pragma once

#include "application/TForm.h"
#include "base/TObject.h"
#include "controls/TButton.h"
#include "controls/TImage.h"

// The macros put both controls and the handler into the meta-object, where they can be found by
// name; the fields start null.
class TForm1 : public TForm
{
    Q_OBJECT
    Q_PROPERTY(TButton *Button1 MEMBER Button1)
    Q_PROPERTY(TImage *Image1 MEMBER Image1)

public:
    TButton *Button1 = nullptr;
    TImage *Image1 = nullptr;

    Q_INVOKABLE void Button1Click(TObject *Sender);
};

extern TForm1 *Form1;
