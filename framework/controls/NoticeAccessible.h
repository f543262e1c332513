// SPDX-License-Identifier: MIT

#pragma once

#include <QAccessibleObject>

namespace framework {

class Notice;

// A notice to assistive technologies: a notification with the notice's
// text as its name, lying over its control, with no children.
class NoticeAccessible : public QAccessibleObject
{
public:
    explicit NoticeAccessible(Notice &notice);
    // For Qt's accessibility factories: the interface of a Notice.
    static QAccessibleInterface *Create(const QString &className, QObject *object);

    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override;
    QRect rect() const override;

private:
    Notice &Of() const;
};

} // namespace framework
