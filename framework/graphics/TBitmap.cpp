// SPDX-License-Identifier: MIT

#include "graphics/TBitmap.h"

#include "graphics/DevicePixels.h"

using framework::DevicePixels;

TBitmap::TBitmap(int width, int height, double ratio)
    : width_(width), height_(height),
      image_(DevicePixels(width, ratio), DevicePixels(height, ratio), QImage::Format_RGB32)
{
    image_.setDevicePixelRatio(ratio);
    image_.fill(Qt::white);
}

void TBitmap::SetDevicePixelRatio(double ratio)
{
    QImage resampled = image_
                           .scaled(DevicePixels(width_, ratio), DevicePixels(height_, ratio),
                                   Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB32);
    resampled.setDevicePixelRatio(ratio);
    image_ = std::move(resampled);
}
