// SPDX-License-Identifier: MIT

#include "controls/TImage.h"

#include "base/FileNameBytes.h"
#include "controls/Notice.h"

#include <QAccessibleWidget>
#include <QPainter>

using namespace Qt::StringLiterals;

TImage::TImage(QWidget *parent)
    : QWidget(parent), TControl(static_cast<QWidget &>(*this)),
      state_(new framework::Notice(*this, QStringLiteral("Empty")))
{
    setAccessibleName(QStringLiteral("Picture"));
    setAccessibleDescription(state_->Text());
}

TImage::~TImage() = default;

TCanvas &TImage::Canvas()
{
    const double ratio = devicePixelRatio();
    if (!picture_) {
        picture_ = std::make_unique<TBitmap>(width(), height(), ratio, DeviceRect(ratio).size());
        TCanvas &canvas = picture_->Canvas();
        canvas.OnChange = [this](const QStringList &sources) {
            update();
            QStringList names;
            for (const QString &source : sources)
                names.append(framework::ReadableFileName(source));
            Describe(names.isEmpty() ? QStringLiteral("Composed")
                                     : u"Composed from "_s + names.join(u", "));
        };
        canvas.OnFail = [this] { Describe(QStringLiteral("Composing failed")); };
        update();
    } else if (picture_->DevicePixelRatio() != ratio) {
        // The window is on a screen of another scale now. Until this request
        // Qt scaled the old pixels; from now on they are drawn at the new
        // resolution, starting from what was shown.
        picture_->SetDevicePixelRatio(ratio, DeviceRect(ratio).size());
        update();
    }
    return picture_->Canvas();
}

// The description and the notice both: the description for a reader that
// asks, the notice for one that speaks what is shown.
void TImage::Describe(const QString &state)
{
    setAccessibleDescription(state);
    state_->Say(state);
}

// The device pixels that the control covers in its window. On a fractional
// scale its edges lie inside device pixels, and Qt paints it in those whose
// centres it covers: its edges rounded to the nearest. The bitmap has these
// pixels, so that each of its rows and columns reaches the screen.
QRect TImage::DeviceRect(double ratio) const
{
    const QRect area(mapTo(window(), QPoint(0, 0)), size());
    const auto edge = [ratio](int logical) { return qRound(logical * ratio); };
    return QRect(QPoint(edge(area.left()), edge(area.top())),
                 QPoint(edge(area.right() + 1) - 1, edge(area.bottom() + 1) - 1));
}

void TImage::paintEvent(QPaintEvent *)
{
    if (!picture_)
        return; // the form's background shows through
    // A 1:1 copy of the bitmap's device pixels onto the control's, placed in
    // the window's device pixels: from the control's own corner the first of
    // them may lie a fraction of a unit away.
    const double ratio = picture_->DevicePixelRatio();
    const QPointF corner =
        QPointF(DeviceRect(ratio).topLeft()) / ratio - QPointF(mapTo(window(), QPoint(0, 0)));
    QPainter painter(this);
    painter.drawImage(corner, picture_->Image());
}
