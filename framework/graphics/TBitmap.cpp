// SPDX-License-Identifier: MIT

#include "graphics/TBitmap.h"

#include "graphics/DevicePixels.h"

using framework::DevicePixels;

// Keeps an image whose device size is either given or worked out from the logical size and ratio:
// 101 units at 1.5 make 152 pixels.
TBitmap::TBitmap(int width, int height, double ratio)
    : TBitmap(width, height, ratio, {DevicePixels(width, ratio), DevicePixels(height, ratio)})
{}

TBitmap::TBitmap(int width, int height, double ratio, QSize devicePixels)
    : width_(width), height_(height), image_(devicePixels, QImage::Format_RGB32)
{
    image_.setDevicePixelRatio(ratio);
    image_.fill(Qt::white);
}

void TBitmap::SetDevicePixelRatio(double ratio)
{
    SetDevicePixelRatio(ratio, {DevicePixels(width_, ratio), DevicePixels(height_, ratio)});
}

void TBitmap::SetDevicePixelRatio(double ratio, QSize devicePixels)
{
    // Smooth scaling may return another format, so the result is brought back to RGB32.
    QImage resampled = image_.scaled(devicePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB32);
    resampled.setDevicePixelRatio(ratio);
    // Assigned into the same member, because the canvas holds a reference to it.
    image_ = std::move(resampled);
}
