// SPDX-License-Identifier: MIT

#pragma once

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

// An independent model of the drawing: bilinear interpolation between pixel
// centres with the edge pixels extended, computed exactly in doubles.
namespace reference {

struct Rgb
{
    double r, g, b;
};

inline Rgb Pixel(const QImage &image, int x, int y)
{
    x = std::clamp(x, 0, image.width() - 1);
    y = std::clamp(y, 0, image.height() - 1);
    const QRgb c = image.pixel(x, y);
    return {double(qRed(c)), double(qGreen(c)), double(qBlue(c))};
}

// The colour at (x, y) of the picture stretched to width x height; `flat` is
// set when every source pixel that contributes has the same colour, also
// when the sample position moves by a rounding error: a drawing service in
// fixed point may take a sample on a pixel boundary from either side.
inline Rgb Stretched(const QImage &picture, int width, int height, int x, int y,
                     bool *flat = nullptr)
{
    const double u = (x + 0.5) * picture.width() / width - 0.5;
    const double v = (y + 0.5) * picture.height() / height - 0.5;
    const int x0 = int(std::floor(u));
    const int y0 = int(std::floor(v));
    const double fx = u - x0;
    const double fy = v - y0;
    const Rgb a = Pixel(picture, x0, y0), b = Pixel(picture, x0 + 1, y0);
    const Rgb c = Pixel(picture, x0, y0 + 1), d = Pixel(picture, x0 + 1, y0 + 1);
    if (flat) {
        constexpr double e = 1e-3;
        *flat = true;
        for (int j = int(std::floor(v - e)); j <= int(std::floor(v + e)) + 1; ++j)
            for (int i = int(std::floor(u - e)); i <= int(std::floor(u + e)) + 1; ++i) {
                const Rgb p = Pixel(picture, i, j);
                *flat = *flat && p.r == a.r && p.g == a.g && p.b == a.b;
            }
    }
    auto mix = [&](double pa, double pb, double pc, double pd) {
        return (pa * (1 - fx) + pb * fx) * (1 - fy) + (pc * (1 - fx) + pd * fx) * fy;
    };
    return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b)};
}

// Where the half-size drawing lies over an area of `size`: its lower-right
// quarter, the halves rounded down. On a scaled display the framework gives
// the rectangle in device pixels, so the caller says where it must lie.
inline QRect LowerRightQuarter(QSize size)
{
    const int w2 = size.width() / 2, h2 = size.height() / 2;
    return {w2, h2, w2, h2};
}

// The composition of an opaque picture over an area of `size`: stretched
// over it all, then stretched over `overlay` at 150/255.
inline Rgb Composed(const QImage &picture, QSize size, const QRect &overlay, int x, int y,
                    bool *flat = nullptr)
{
    bool flatBelow = true;
    const Rgb below = Stretched(picture, size.width(), size.height(), x, y, &flatBelow);
    if (flat)
        *flat = flatBelow;
    if (!overlay.contains(x, y))
        return below;
    bool flatAbove = true;
    const Rgb above = Stretched(picture, overlay.width(), overlay.height(), x - overlay.left(),
                                y - overlay.top(), &flatAbove);
    if (flat)
        *flat = flatBelow && flatAbove;
    constexpr double a = 150.0 / 255.0;
    return {above.r * a + below.r * (1 - a), above.g * a + below.g * (1 - a),
            above.b * a + below.b * (1 - a)};
}

struct Deviation
{
    int flat = 0;  // largest difference on flat regions
    int other = 0; // elsewhere
    int flatPixels = 0;
};

// How far a drawn area is from the composition of the picture over it.
inline Deviation Compare(const QImage &actual, const QImage &picture, const QRect &overlay)
{
    Deviation d;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            bool flat = false;
            const Rgb want = Composed(picture, actual.size(), overlay, x, y, &flat);
            const QRgb got = actual.pixel(x, y);
            const int diff =
                int(std::max({std::abs(qRed(got) - want.r), std::abs(qGreen(got) - want.g),
                              std::abs(qBlue(got) - want.b)}) +
                    0.5);
            int &worst = flat ? d.flat : d.other;
            worst = std::max(worst, diff);
            d.flatPixels += flat;
        }
    return d;
}

inline Deviation Compare(const QImage &actual, const QImage &picture)
{
    return Compare(actual, picture, LowerRightQuarter(actual.size()));
}

} // namespace reference
