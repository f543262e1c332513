#include "TImage.h"

#include <QPainter>

TImage::TImage(QWidget *parent) : QWidget(parent), TControl(static_cast<QWidget &>(*this)) {}

TImage::~TImage() = default;

TCanvas &TImage::Canvas()
{
    if (!picture_) {
        picture_ = std::make_unique<TBitmap>(width(), height());
        picture_->Canvas().OnChange = [this] { update(); };
        update();
    }
    return picture_->Canvas();
}

void TImage::paintEvent(QPaintEvent *)
{
    if (!picture_)
        return; // the form's background shows through
    QPainter painter(this);
    painter.drawImage(0, 0, picture_->Image());
}
