// SPDX-License-Identifier: MIT

#pragma once

#include <QImage>
#include <QRect>

// 8 x 6 pixels in 2 x 2 blocks of distinct colours: bilinear stretching is
// flat inside each block's share of the area and blends across the seams.
inline QImage Blocks()
{
    static const QRgb colours[] = {0xffe03020, 0xff20a040, 0xff2040d0, 0xfff0d020,
                                   0xff10c0c0, 0xffc020c0, 0xff804010, 0xff000000,
                                   0xffffffff, 0xff7f7f7f, 0xff40ff80, 0xff2a0a6a};
    QImage image(8, 6, QImage::Format_RGB32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixel(x, y, colours[(y / 2) * 4 + x / 2]);
    return image;
}

// A smooth, colourful picture: JPEG keeps it without much ringing.
inline QImage Smooth(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] =
                qRgb(255 * x / width, 255 * y / height, 255 - 255 * (x + y) / (width + height));
    }
    return image;
}

// Whether every pixel of `rect` in the image is `colour`.
inline bool AllOf(const QImage &image, const QRect &rect, QRgb colour)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixel(x, y) != colour)
                return false;
    return true;
}
