// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/canvas/CairoLibrary.h"
#include "graphics/TCanvas.h"
#include "graphics/TRect.h"

#include <QStringList>

#include <cstdint>
#include <vector>

class TWICImage;

// Draws with Cairo straight into a canvas's pixel memory, restricted to a
// rectangle of it; drawing coordinates count from that rectangle's top-left
// corner. Coordinates are in the bitmap's logical units; the drawing is made
// in its device pixels.
class TDirect2DCanvas
{
public:
    // Whether the system's drawing library can be loaded; worked out once.
    static bool Supported();

    TDirect2DCanvas(TCanvas &canvas, const TRect &rect);
    TDirect2DCanvas(const TDirect2DCanvas &) = delete;
    TDirect2DCanvas &operator=(const TDirect2DCanvas &) = delete;
    ~TDirect2DCanvas();

    void BeginDraw();
    // The drawn pixels are in the canvas once this returns, and the canvas
    // is told which pictures they show. A failed drawing is dropped without
    // a report.
    void EndDraw();

    // The whole picture scaled to fill the rectangle exactly, with bilinear
    // interpolation, blended over what is there with weight opacity / 255.
    void StretchDraw(const TRect &rect, const TWICImage &picture, std::uint8_t opacity = 255);

private:
    // A rectangle in the context's units, its edges on device pixel edges.
    struct Area
    {
        double left, top, width, height;
    };
    Area Snapped(const TRect &rect) const;

    // A run of the picture's columns or rows, and the part of the
    // rectangle, in the context's units, that it draws.
    struct Band
    {
        int first, count;
        double from, to;
    };
    static std::vector<Band> Bands(int size, double from, double length, double ratio);
    void DrawPiece(const Area &area, const QImage &image, const Band &columns, const Band &rows,
                   std::uint8_t opacity);

    const framework::CairoLibrary &cairo_;
    TCanvas &canvas_;
    double ratio_;
    int left_;
    int top_;
    // Borrows the canvas's bitmap pixels, detached: the bitmap must outlive this.
    framework::CairoPtr<cairo_surface_t> surface_;
    framework::CairoPtr<cairo_t> context_;
    // Files of the pictures drawn, each once, in order.
    QStringList sources_;
    bool ended_ = false;
    // Exceptions in flight when it was made: a failure that destroys it
    // before EndDraw leaves more.
    int exceptions_;
};
