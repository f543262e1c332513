// SPDX-License-Identifier: MIT

#include "controls/TPersistent.h"

#include "description/EFormDescriptionError.h"

// Fallbacks for a class that knows no properties or events: each property name is refused by an
// exception and each event lookup finds nothing, so an override can pass on names it does not
// recognise.
void TPersistent::SetProperty(const QString &name, const framework::FormValue &)
{
    UnknownProperty(name);
}

TNotifyEvent *TPersistent::Event(const QString &)
{
    return nullptr;
}

void TPersistent::UnknownProperty(const QString &name)
{
    throw EFormDescriptionError(QStringLiteral("unknown property %1").arg(name));
}

void TPersistent::UnsupportedValue(const QString &name, const framework::FormValue &value)
{
    throw EFormDescriptionError(
        QStringLiteral("property %1 does not support the value %2").arg(name, value.Text()));
}
