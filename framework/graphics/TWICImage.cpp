// SPDX-License-Identifier: MIT

#include "graphics/TWICImage.h"

#include "graphics/CanvasPixels.h"
#include "graphics/decoders/DecodeBmp.h"
#include "graphics/decoders/DecodeGif.h"
#include "graphics/decoders/DecodeIco.h"
#include "graphics/jpeg/DecodeJpeg.h"
#include "graphics/decoders/DecodePng.h"
#include "graphics/decoders/tiff/DecodeTiff.h"
#include "graphics/EInvalidGraphic.h"
#include "graphics/PictureFormat.h"
#include "graphics/ReadWholeFile.h"
#include "graphics/decoders/ReadWithQt.h"

namespace {

// Qt's reader and libtiff may return bytes that the canvas would misread;
// the program's own decoders write its layout themselves, and a pass over a
// 50-megapixel photo is not free.
QImage ForCanvas(QImage image)
{
    framework::ToCanvasPixels(image);
    if (image.isNull())
        throw EInvalidGraphic();
    return image;
}

QImage Decode(const QByteArray &bytes)
{
    using framework::PictureFormat;
    const PictureFormat format = framework::FormatOf(bytes);
    if (format == PictureFormat::Jpeg)
        return framework::DecodeJpeg(bytes);
    if (format == PictureFormat::Png)
        return framework::DecodePng(bytes);
    if (format == PictureFormat::Tiff)
        return ForCanvas(framework::DecodeTiff(bytes));
    if (format == PictureFormat::Gif)
        return framework::DecodeGif(bytes);
    if (format == PictureFormat::Ico)
        return framework::DecodeIco(bytes);
    if (format == PictureFormat::Bmp)
        return framework::DecodeBmp(bytes);
    if (format == PictureFormat::Webp)
        return ForCanvas(
            framework::ReadWithQt(bytes, "webp", framework::WebpDecoderBytesPerPixel(bytes)));
    throw EInvalidGraphic();
}

} // namespace

void TWICImage::LoadFromFile(const QString &path)
{
    image_ = Decode(framework::ReadWholeFile(path));
    fileName_ = path.mid(path.lastIndexOf(u'/') + 1);
}
