// SPDX-License-Identifier: MIT

#include "graphics/canvas/TDirect2DCanvas.h"

#include "base/Exception.h"
#include "graphics/DevicePixels.h"
#include "graphics/TWICImage.h"

#include <algorithm>
#include <cmath>
#include <exception>

using framework::CairoLibrary;
using framework::CairoPtr;
using framework::DevicePixels;

namespace {

const CairoLibrary &Library()
{
    const CairoLibrary *library = CairoLibrary::Get();
    if (!library)
        throw framework::Exception(
            QStringLiteral("The drawing library libcairo.so.2 is not available"));
    return *library;
}

// Qt's RGB32 keeps 0xff in its top byte, so it is also a valid premultiplied
// ARGB32 of an opaque picture: Cairo takes it as that, which lets pixman use
// its fastest bilinear paths, and whatever Cairo draws over an opaque
// bitmap leaves it opaque, as RGB32 must stay.
cairo_format_t CairoFormat(const QImage &image)
{
    Q_ASSERT(image.format() == QImage::Format_RGB32 ||
             image.format() == QImage::Format_ARGB32_Premultiplied);
    return CAIRO_FORMAT_ARGB32;
}

// Cairo only reads a source, but wants a mutable pointer; constBits() avoids a
// detaching copy.
CairoPtr<cairo_surface_t> WrapSource(const CairoLibrary &cairo, const QImage &image, QRect part)
{
    return CairoPtr<cairo_surface_t>(cairo.cairo_image_surface_create_for_data(
        const_cast<uchar *>(image.constBits()) + part.top() * image.bytesPerLine() +
            part.left() * 4,
        CairoFormat(image), part.width(), part.height(), static_cast<int>(image.bytesPerLine())));
}

// The destination is written, so it is detached first from any copy that
// still shares its pixels.
CairoPtr<cairo_surface_t> WrapDestination(const CairoLibrary &cairo, QImage &image)
{
    return CairoPtr<cairo_surface_t>(cairo.cairo_image_surface_create_for_data(
        image.bits(), CairoFormat(image), image.width(), image.height(),
        static_cast<int>(image.bytesPerLine())));
}

// The context works in the bitmap's logical units; Cairo's device scale maps
// them to its device pixels.
CairoPtr<cairo_t> ScaledContext(const CairoLibrary &cairo, cairo_surface_t *surface, double ratio)
{
    cairo.cairo_surface_set_device_scale(surface, ratio, ratio);
    return CairoPtr<cairo_t>(cairo.cairo_create(surface));
}

// Cairo samples nearest, whatever the filter, where a pattern's map from
// device pixels looks pixel exact to it: a determinant within 1/256 of 1
// and a translation whole in its 24.8 fixed point. That takes in pictures
// whose pixel count is within about 0.2 % of the rectangle's (238 x 340 into
// 340 x 238). Such a map is moved by 1/256 of a picture's pixel, which keeps
// Cairo bilinear at a cost of at most a level. A map of exactly 1:1 is left
// as it is: there the two samplings are the same.
void KeepBilinear(cairo_matrix_t &matrix, double ratio)
{
    const double xx = matrix.xx / ratio, yy = matrix.yy / ratio;
    const double determinant = xx * yy;
    const bool looksUnscaled = std::abs(determinant * determinant - 1) < 1.0 / 256;
    const auto whole = [](double v) { return std::lround(v * 256) % 256 == 0; };
    if (looksUnscaled && !(xx == 1 && yy == 1) && whole(matrix.x0) && whole(matrix.y0))
        matrix.x0 += 1.0 / 256;
}

} // namespace

bool TDirect2DCanvas::Supported()
{
    return CairoLibrary::Get() != nullptr;
}

TDirect2DCanvas::TDirect2DCanvas(TCanvas &canvas, const TRect &rect)
    : cairo_(Library()), canvas_(canvas), ratio_(canvas.Surface().devicePixelRatio()),
      left_(rect.Left), top_(rect.Top), surface_(WrapDestination(cairo_, canvas.Surface())),
      context_(ScaledContext(cairo_, surface_.get(), ratio_)),
      exceptions_(std::uncaught_exceptions())
{
    const Area area = Snapped({0, 0, rect.Width(), rect.Height()});
    cairo_.cairo_rectangle(context_.get(), area.left, area.top, area.width, area.height);
    cairo_.cairo_clip(context_.get());
}

// A failure that leaves the handler before EndDraw abandons the drawing: the
// canvas is told, so that what shows it can say so.
TDirect2DCanvas::~TDirect2DCanvas()
{
    if (!ended_ && std::uncaught_exceptions() > exceptions_)
        canvas_.Failed();
}

void TDirect2DCanvas::BeginDraw() {}

void TDirect2DCanvas::EndDraw()
{
    cairo_.cairo_surface_flush(surface_.get());
    ended_ = true;
    canvas_.Changed(sources_);
}

// A fractional scale puts logical edges inside device pixels, where a clip
// would blend a half-covered row with what lies under it. Every edge moves to
// the device pixel edge at or after it instead, as the bitmap's own size is
// rounded: rectangles that meet in logical units meet in device pixels, and
// one that ends at the bitmap's edge covers its last row and column. A bitmap
// may have a row or column fewer than its size rounded up, the device pixels
// that its control covers on the screen: no edge goes past the bitmap's.
TDirect2DCanvas::Area TDirect2DCanvas::Snapped(const TRect &rect) const
{
    const QSize device = canvas_.Surface().size();
    const auto across = [&](int logical) {
        return std::min(DevicePixels(logical, ratio_), device.width()) / ratio_;
    };
    const auto down = [&](int logical) {
        return std::min(DevicePixels(logical, ratio_), device.height()) / ratio_;
    };
    const double left = across(left_ + rect.Left);
    const double top = down(top_ + rect.Top);
    return {left, top, across(left_ + rect.Right) - left, down(top_ + rect.Bottom) - top};
}

void TDirect2DCanvas::StretchDraw(const TRect &rect, const TWICImage &picture, std::uint8_t opacity)
{
    const Area area = Snapped(rect);
    if (picture.Empty() || area.width <= 0 || area.height <= 0 ||
        cairo_.cairo_status(context_.get()) != CAIRO_STATUS_SUCCESS)
        return;
    if (!sources_.contains(picture.FileName()))
        sources_.append(picture.FileName());
    for (const Band &columns : Bands(picture.Width(), area.left, area.width, ratio_))
        for (const Band &rows : Bands(picture.Height(), area.top, area.height, ratio_))
            DrawPiece(area, picture.Image(), columns, rows, opacity);
}

void TDirect2DCanvas::DrawPiece(const Area &area, const QImage &image, const Band &columns,
                                const Band &rows, std::uint8_t opacity)
{
    const CairoPtr<cairo_surface_t> source =
        WrapSource(cairo_, image, QRect(columns.first, rows.first, columns.count, rows.count));
    const CairoPtr<cairo_pattern_t> pattern(cairo_.cairo_pattern_create_for_surface(source.get()));
    // Bilinear between pixel centres; the edge pixels extend outwards, so the
    // border samples no transparent black.
    cairo_.cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_BILINEAR);
    cairo_.cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    // Maps the rectangle onto the whole picture, of which the piece is part.
    const double sx = image.width() / area.width;
    const double sy = image.height() / area.height;
    cairo_matrix_t matrix{
        sx, 0, 0, sy, -area.left * sx - columns.first, -area.top * sy - rows.first};
    KeepBilinear(matrix, ratio_);
    cairo_.cairo_pattern_set_matrix(pattern.get(), &matrix);

    cairo_t *context = context_.get();
    cairo_.cairo_save(context);
    // The padded pattern covers the whole plane: keep it to the part of the
    // rectangle the piece draws.
    cairo_.cairo_rectangle(context, columns.from, rows.from, columns.to - columns.from,
                           rows.to - rows.from);
    cairo_.cairo_clip(context);
    cairo_.cairo_set_source(context, pattern.get());
    if (opacity == 255)
        cairo_.cairo_paint(context);
    else
        cairo_.cairo_paint_with_alpha(context, opacity / 255.0);
    cairo_.cairo_restore(context);
}

// Cairo samples a source of at most 32767 pixels a side, less some of a
// destination pixel around it (as little as 21844 into one pixel), and draws
// nothing past that. A larger side is drawn in pieces of kPiece pixels that
// share their edge pixels, each over the destination pixels whose two
// neighbours in the picture both lie in it: the samples are those of the
// whole picture.
std::vector<TDirect2DCanvas::Band> TDirect2DCanvas::Bands(int size, double from, double length,
                                                          double ratio)
{
    constexpr int kPiece = 8192;
    if (size <= kPiece)
        return {{0, size, from, from + length}};
    // Source pixels to a device pixel; device pixel x samples at
    // (x + 0.5) * scale - 0.5, between that pixel and the next.
    const double scale = size / (length * ratio);
    std::vector<Band> bands;
    for (int first = 0; first < size - 1; first += kPiece - 1) {
        const int count = std::min(kPiece, size - first);
        const double start =
            first == 0 ? from : from + std::ceil((first + 0.5) / scale - 0.5) / ratio;
        bands.push_back({first, count, start, from + length});
        if (bands.size() > 1)
            bands[bands.size() - 2].to = start;
    }
    return bands;
}
