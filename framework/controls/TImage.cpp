// SPDX-License-Identifier: MIT

#include "controls/TImage.h"

#include "base/FileNameBytes.h"

#include <QAccessibleWidget>
#include <QPainter>

TImage::TImage(QWidget *parent) : QWidget(parent), TControl(static_cast<QWidget &>(*this))
{
    setAccessibleName(QStringLiteral("Picture"));
    setAccessibleDescription(QStringLiteral("Empty"));
}

TImage::~TImage() = default;

QAccessibleInterface *TImage::Accessible(const QString &, QObject *object)
{
    auto *image = qobject_cast<TImage *>(object);
    return image ? new QAccessibleWidget(image, QAccessible::Graphic) : nullptr;
}

TCanvas &TImage::Canvas()
{
    const double ratio = devicePixelRatio();
    if (!picture_) {
        picture_ = std::make_unique<TBitmap>(width(), height(), ratio);
        TCanvas &canvas = picture_->Canvas();
        // Setting the description tells assistive technologies of the change.
        canvas.OnChange = [this](const QStringList &sources) {
            update();
            QStringList names;
            for (const QString &source : sources)
                names.append(framework::ReadableFileName(source));
            setAccessibleDescription(names.isEmpty() ? QStringLiteral("Composed")
                                                     : u"Composed from "_qs + names.join(u", "));
        };
        canvas.OnFail = [this] { setAccessibleDescription(QStringLiteral("Composing failed")); };
        update();
    } else if (picture_->DevicePixelRatio() != ratio) {
        // The window is on a screen of another scale now. Until this request
        // Qt scaled the old pixels; from now on they are drawn at the new
        // resolution, starting from what was shown.
        picture_->SetDevicePixelRatio(ratio);
        update();
    }
    return picture_->Canvas();
}

void TImage::paintEvent(QPaintEvent *)
{
    if (!picture_)
        return; // the form's background shows through
    // At the bitmap's own ratio this is a 1:1 copy of its device pixels.
    QPainter painter(this);
    painter.drawImage(0, 0, picture_->Image());
}
