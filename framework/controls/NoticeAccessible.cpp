// SPDX-License-Identifier: MIT

#include "controls/NoticeAccessible.h"

#include "controls/Notice.h"

#include <QWidget>

namespace framework {

NoticeAccessible::NoticeAccessible(Notice &notice) : QAccessibleObject(&notice) {}

QAccessibleInterface *NoticeAccessible::Create(const QString &, QObject *object)
{
    auto *notice = qobject_cast<Notice *>(object);
    return notice ? new NoticeAccessible(*notice) : nullptr;
}

Notice &NoticeAccessible::Of() const
{
    return *static_cast<Notice *>(object());
}

QAccessibleInterface *NoticeAccessible::parent() const
{
    return QAccessible::queryAccessibleInterface(&Of().Control());
}

QString NoticeAccessible::text(QAccessible::Text t) const
{
    return t == QAccessible::Name ? Of().Text() : QString();
}

// Seen where its control is seen.
QAccessible::State NoticeAccessible::state() const
{
    QAccessible::State state;
    const QWidget &control = Of().Control();
    state.invisible = !control.isVisible();
    state.offscreen = !control.isVisible();
    return state;
}

// Over the whole control, so that flat review finds it on the control's line.
QRect NoticeAccessible::rect() const
{
    return parent()->rect();
}

} // namespace framework
