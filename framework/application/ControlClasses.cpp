// SPDX-License-Identifier: MIT

#include "application/ControlClasses.h"

#include "controls/TButton.h"
#include "controls/TImage.h"

namespace framework {

namespace {

struct ControlClass
{
    const QMetaObject &meta;
    TControl *(*create)(QWidget &parent);
};

template <class Control> constexpr ControlClass Declare()
{
    return {Control::staticMetaObject, [](QWidget &parent) -> TControl * {
                return new Control(&parent); // owned by the parent
            }};
}

// Every control class a description can name: one line each.
constexpr ControlClass kControlClasses[] = {
    Declare<TButton>(),
    Declare<TImage>(),
};

} // namespace

TControl *CreateControl(const QString &className, QWidget &parent)
{
    for (const ControlClass &control : kControlClasses)
        if (className == QLatin1String(control.meta.className()))
            return control.create(parent);
    return nullptr;
}

} // namespace framework
