#pragma once

#include "TCanvas.h"

#include <QImage>

// A 32-bit bitmap in memory, made filled with white.
class TBitmap
{
public:
    TBitmap(int width, int height);
    TBitmap(const TBitmap &) = delete;
    TBitmap &operator=(const TBitmap &) = delete;

    const QImage &Image() const { return image_; }
    TCanvas &Canvas() { return canvas_; }

private:
    QImage image_;
    TCanvas canvas_{image_};
};
