// SPDX-License-Identifier: MIT

#pragma once

#include "description/FormValue.h"

#include <QString>

#include <cstddef>

namespace framework {

// One description property that a class takes: its name, and how a value is
// applied to an object of the class. Each class keeps a table of these next
// to its SetProperty, which hands what the table lacks to its base class.
template <class Object> struct DeclaredProperty
{
    const char16_t *name;
    void (*apply)(Object &object, const QString &name, const FormValue &value);
};

// Applies the value through the table's entry of that name; false when the
// table has none.
template <class Object, std::size_t N>
bool ApplyDeclared(const DeclaredProperty<Object> (&table)[N], Object &object, const QString &name,
                   const FormValue &value)
{
    for (const DeclaredProperty<Object> &property : table) {
        if (name == property.name) {
            property.apply(object, name, value);
            return true;
        }
    }
    return false;
}

} // namespace framework
