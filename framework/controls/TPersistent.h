// SPDX-License-Identifier: MIT

#pragma once

#include "base/TObject.h"
#include "description/FormValue.h"

#include <QString>

// Something whose properties a form description can set.
class TPersistent
{
public:
    virtual ~TPersistent() = default;

    // Sets one property; throws EFormDescriptionError for a name or value that
    // this class does not know.
    virtual void SetProperty(const QString &name, const framework::FormValue &value);

    // The event of that name, for the description to bind; null when there is
    // none.
    virtual TNotifyEvent *Event(const QString &name);

protected:
    [[noreturn]] static void UnknownProperty(const QString &name);
    [[noreturn]] static void UnsupportedValue(const QString &name,
                                              const framework::FormValue &value);
};
