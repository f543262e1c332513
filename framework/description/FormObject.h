// SPDX-License-Identifier: MIT

#pragma once

#include "description/FormValue.h"

#include <QString>

#include <vector>

namespace framework {

// One object of a parsed form description, with the line it starts on so that
// errors can point at it.
struct FormObject
{
    struct Property
    {
        QString name; // dotted for nested properties: "Font.Name"
        FormValue value;
        int line = 0;
    };

    QString name;
    QString className;
    int line = 0;
    std::vector<Property> properties;
    std::vector<FormObject> children;
};

} // namespace framework
