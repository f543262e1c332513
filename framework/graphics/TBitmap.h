// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/TCanvas.h"

#include <QImage>

// A 32-bit bitmap in memory, made filled with white. Its size is in logical
// units; its pixels are device pixels, `ratio` of them to a unit (rounded
// up, unless the device size is given), and the image carries that ratio for
// Qt to paint it 1:1.
class TBitmap
{
public:
    TBitmap(int width, int height, double ratio = 1);
    TBitmap(int width, int height, double ratio, QSize devicePixels);
    TBitmap(const TBitmap &) = delete;
    TBitmap &operator=(const TBitmap &) = delete;

    double DevicePixelRatio() const { return image_.devicePixelRatio(); }
    const QImage &Image() const { return image_; }
    TCanvas &Canvas() { return canvas_; }

    // Remakes the pixels at another ratio, resampled so that they show what
    // they showed; the canvas stays the same object.
    void SetDevicePixelRatio(double ratio);
    void SetDevicePixelRatio(double ratio, QSize devicePixels);

private:
    int width_;
    int height_;
    QImage image_;
    TCanvas canvas_{image_};
};
