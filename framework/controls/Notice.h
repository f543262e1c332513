// SPDX-License-Identifier: MIT

#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace framework {

// What a control tells a screen reader by itself. Orca speaks only the
// focused object's changes, but a notification that shows it speaks
// wherever it is (Orca 43 and 48 alike). So to assistive technologies this
// is a notification over its control, named with its text; each Say()
// shows it again, and between the two it stays, so flat review finds the
// text there too.
class Notice : public QObject
{
    Q_OBJECT

public:
    // A child of the control, which it covers.
    Notice(QWidget &control, const QString &text);

    QWidget &Control() const;
    const QString &Text() const { return text_; }

    // Changes the text and shows the notification again.
    void Say(const QString &text);

private:
    QString text_;
};

} // namespace framework
