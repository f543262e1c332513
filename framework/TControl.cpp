/*
 * Applies a description's position and size properties to the wrapped widget's geometry, and
 * passes other names on to the base class.
 */
#include "TControl.h"

void TControl::SetProperty(const QString &name, const FormValue &value)
{
    // Each branch changes one number, so the four properties may come in any order.
    QRect geometry = widget_.geometry();
    if (name == u"Left")
        geometry.moveLeft(value.ToInt(name));
    else if (name == u"Top")
        geometry.moveTop(value.ToInt(name));
    else if (name == u"Width")
        geometry.setWidth(value.ToInt(name));
    else if (name == u"Height")
        geometry.setHeight(value.ToInt(name));
    else
        TPersistent::SetProperty(name, value);
    widget_.setGeometry(geometry);
}
