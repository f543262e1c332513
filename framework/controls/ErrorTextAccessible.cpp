// SPDX-License-Identifier: MIT

#include "controls/ErrorTextAccessible.h"

#include "base/LanguageRuns.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>

namespace framework {

// Exposes a message box's label as static text that assistive technologies can query by offset and
// by point. Accessible picks out the label, and interface_cast hands out the text interface. Text
// and language queries read the label's current text at each call, so nothing is cached here. The
// geometry queries, characterRect and offsetAtPoint, each rebuild the layout through LayOut and
// convert between screen, label and layout coordinates in opposite directions.
ErrorTextAccessible::ErrorTextAccessible(QLabel &label)
    : QAccessibleWidget(&label, QAccessible::StaticText)
{}

QAccessibleInterface *ErrorTextAccessible::Accessible(const QString &, QObject *object)
{
    // QMessageBox names its message label so for style sheets.
    auto *label = qobject_cast<QLabel *>(object);
    if (!label || label->objectName() != u"qt_msgbox_label" ||
        !qobject_cast<QMessageBox *>(label->window()))
        return nullptr;
    // For other objects the null result above lets Qt go on to its other factories.
    return new ErrorTextAccessible(*label);
}

QLabel &ErrorTextAccessible::Label() const
{
    return *static_cast<QLabel *>(widget());
}

void *ErrorTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast to the exact base matters: the result travels as void *, and this base lies at
    // another address than QAccessibleWidget.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString ErrorTextAccessible::text(QAccessible::Text t) const
{
    return t == QAccessible::Name ? Label().text() : QAccessibleWidget::text(t);
}

QString ErrorTextAccessible::text(int startOffset, int endOffset) const
{
    return Label().text().mid(startOffset, endOffset - startOffset);
}

int ErrorTextAccessible::characterCount() const
{
    return int(Label().text().size());
}

QString ErrorTextAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    for (const LanguageRun &run : LanguageRuns(Label().text())) {
        if (offset >= run.start && offset < run.end) {
            *startOffset = int(run.start);
            *endOffset = int(run.end);
            return run.language.isEmpty() ? QString()
                                          : QStringLiteral("language:%1;").arg(run.language);
        }
    }
    // At or past the end of the text no run matches, so the range stays empty at the offset.
    return {};
}

void ErrorTextAccessible::LayOut(QTextLayout &layout) const
{
    const QLabel &label = Label();
    const QRect area = label.contentsRect();
    QTextOption option(label.alignment());
    option.setWrapMode(label.wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setFont(label.font());
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Setting the width breaks the line and settles its height, so it comes before the height
        // is added up.
        line.setLineWidth(area.width());
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    // Centred in the label's height where its alignment says so, as QLabel
    // draws it.
    qreal top = area.top();
    // With an area 100 high and text 40 high, centred text starts 30 below the area's top and
    // bottom-aligned text 60.
    if (label.alignment() & Qt::AlignVCenter)
        top += (area.height() - height) / 2;
    else if (label.alignment() & Qt::AlignBottom)
        top += area.height() - height;
    // Lines are placed from 0, and this origin carries the offset that both geometry queries read
    // back.
    layout.setPosition(QPointF(area.left(), top));
}

QRect ErrorTextAccessible::characterRect(int offset) const
{
    QTextLayout layout(Label().text());
    LayOut(layout);
    const QTextLine line = layout.lineForTextPosition(offset);
    if (!line.isValid())
        return {};
    const qreal left = line.cursorToX(offset);
    const qreal right = line.cursorToX(offset + 1);
    // The whole pixels within the character, so that each point of its
    // rectangle finds it again; none for a character narrower than a pixel.
    const QPointF origin = layout.position();
    const int first = qCeil(origin.x() + left);
    // With the origin at 10, edges 3.4 and 9.7 give pixels 14 to 18; edges 3.4 and 3.9 give 14 to
    // 13, a width of zero.
    const int last = std::max(qFloor(origin.x() + right) - 1, first - 1);
    const QRect local(QPoint(first, qRound(origin.y() + line.y())),
                      QPoint(last, qRound(origin.y() + line.y() + line.height()) - 1));
    return local.translated(Label().mapToGlobal(QPoint(0, 0)));
}

int ErrorTextAccessible::offsetAtPoint(const QPoint &point) const
{
    QTextLayout layout(Label().text());
    LayOut(layout);
    // Undoes characterRect's mapping: screen to label, then to the layout's own origin.
    const QPointF local = QPointF(Label().mapFromGlobal(point)) - layout.position();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (local.y() >= line.y() && local.y() < line.y() + line.height())
            return line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
    }
    // The point lies above or below every line.
    return -1;
}

} // namespace framework
