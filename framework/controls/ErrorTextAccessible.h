// SPDX-License-Identifier: MIT

#pragma once

#include <QAccessibleWidget>

class QLabel;
class QTextLayout;

namespace framework {

// The error box's message to assistive technologies: a label whose text
// says in its "language" attribute which runs are Japanese, so that a
// reader can give them a Japanese voice, and a path in the message its
// own. Qt's own label has no text interface to say it through.
class ErrorTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ErrorTextAccessible(QLabel &label);

    // For the message label of a message box, which the error box alone
    // shows; Qt's own interface for any other object.
    static QAccessibleInterface *Accessible(const QString &className, QObject *object);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;

    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;

    // Plain text that cannot be selected or edited: no caret, no selection.
    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void scrollToSubstring(int, int) override {}

private:
    QLabel &Label() const;
    // The text laid out as the label shows it, in the label's coordinates.
    void LayOut(QTextLayout &layout) const;
};

} // namespace framework
