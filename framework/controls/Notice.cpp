// SPDX-License-Identifier: MIT

#include "controls/Notice.h"

#include <QAccessible>
#include <QWidget>

namespace framework {

Notice::Notice(QWidget &control, const QString &text) : QObject(&control), text_(text) {}

QWidget &Notice::Control() const
{
    return *static_cast<QWidget *>(parent());
}

void Notice::Say(const QString &text)
{
    text_ = text;
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    // Hidden and shown again: what a screen reader speaks is the showing.
    QAccessibleEvent hidden(this, QAccessible::ObjectHide);
    QAccessible::updateAccessibility(&hidden);
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

} // namespace framework
