// SPDX-License-Identifier: MIT

#include "controls/TControl.h"

#include "controls/DeclaredProperty.h"

using framework::FormValue;

// Applies a control's position and size to its widget, and passes other property names on to
// TPersistent.
void TControl::SetProperty(const QString &name, const FormValue &value)
{
    // Each entry sets one value and rereads its partner from the widget, so order does not matter:
    // Left 8 and Top 5 give (8, 5) either way.
    static constexpr framework::DeclaredProperty<QWidget> kProperties[] = {
        {u"Left",
         [](QWidget &w, const QString &n, const FormValue &v) { w.move(v.ToInt(n), w.y()); }},
        {u"Top",
         [](QWidget &w, const QString &n, const FormValue &v) { w.move(w.x(), v.ToInt(n)); }},
        {u"Width", [](QWidget &w, const QString &n,
                      const FormValue &v) { w.resize(v.ToInt(n), w.height()); }},
        {u"Height",
         [](QWidget &w, const QString &n, const FormValue &v) { w.resize(w.width(), v.ToInt(n)); }},
    };
    if (!framework::ApplyDeclared(kProperties, widget_, name, value))
        TPersistent::SetProperty(name, value);
}
