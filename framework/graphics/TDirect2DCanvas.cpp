#include "TDirect2DCanvas.h"

#include "Exception.h"
#include "TWICImage.h"

using framework::CairoLibrary;
using framework::CairoPtr;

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

// Cairo only reads the source, but wants a mutable pointer; constBits()
// avoids a detaching copy.
CairoPtr<cairo_surface_t> Wrap(const CairoLibrary &cairo, const QImage &image)
{
    return CairoPtr<cairo_surface_t>(cairo.cairo_image_surface_create_for_data(
        const_cast<uchar *>(image.constBits()), CairoFormat(image), image.width(), image.height(),
        static_cast<int>(image.bytesPerLine())));
}

} // namespace

bool TDirect2DCanvas::Supported()
{
    return CairoLibrary::Get() != nullptr;
}

TDirect2DCanvas::TDirect2DCanvas(TCanvas &canvas, const TRect &rect)
    : cairo_(Library()), canvas_(canvas), surface_(Wrap(cairo_, canvas.Surface())),
      context_(cairo_.cairo_create(surface_.get()))
{
    cairo_.cairo_rectangle(context_.get(), rect.Left, rect.Top, rect.Width(), rect.Height());
    cairo_.cairo_clip(context_.get());
    cairo_.cairo_translate(context_.get(), rect.Left, rect.Top);
}

TDirect2DCanvas::~TDirect2DCanvas() = default;

void TDirect2DCanvas::BeginDraw() {}

void TDirect2DCanvas::EndDraw()
{
    cairo_.cairo_surface_flush(surface_.get());
    canvas_.Changed();
}

void TDirect2DCanvas::StretchDraw(const TRect &rect, const TWICImage &picture, std::uint8_t opacity)
{
    if (picture.Empty() || rect.Width() <= 0 || rect.Height() <= 0 ||
        cairo_.cairo_status(context_.get()) != CAIRO_STATUS_SUCCESS)
        return;
    const CairoPtr<cairo_surface_t> source = Wrap(cairo_, picture.Image());
    const CairoPtr<cairo_pattern_t> pattern(cairo_.cairo_pattern_create_for_surface(source.get()));
    // Bilinear between pixel centres; the edge pixels extend outwards, so the
    // border samples no transparent black.
    cairo_.cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_BILINEAR);
    cairo_.cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    // Maps the rectangle onto the whole picture.
    const double sx = double(picture.Width()) / rect.Width();
    const double sy = double(picture.Height()) / rect.Height();
    const cairo_matrix_t matrix{sx, 0, 0, sy, -rect.Left * sx, -rect.Top * sy};
    cairo_.cairo_pattern_set_matrix(pattern.get(), &matrix);

    cairo_t *context = context_.get();
    cairo_.cairo_save(context);
    // The padded pattern covers the whole plane: keep it inside the rectangle.
    cairo_.cairo_rectangle(context, rect.Left, rect.Top, rect.Width(), rect.Height());
    cairo_.cairo_clip(context);
    cairo_.cairo_set_source(context, pattern.get());
    if (opacity == 255)
        cairo_.cairo_paint(context);
    else
        cairo_.cairo_paint_with_alpha(context, opacity / 255.0);
    cairo_.cairo_restore(context);
}
