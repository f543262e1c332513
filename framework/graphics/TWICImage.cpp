// SPDX-License-Identifier: MIT

#include "graphics/TWICImage.h"

#include "graphics/CanvasPixels.h"
#include "graphics/DecodeBmpMasks.h"
#include "graphics/DecodeGif.h"
#include "graphics/DecodeIco.h"
#include "graphics/DecodeJpeg.h"
#include "graphics/DecodePng.h"
#include "graphics/DecodeTiff.h"
#include "graphics/EInvalidGraphic.h"
#include "graphics/PictureBounds.h"
#include "graphics/PictureFormat.h"
#include "graphics/ReadWholeFile.h"
#include "graphics/ReadWithQt.h"

namespace {

QImage Decode(const QByteArray &bytes)
{
    using framework::PictureFormat;
    const PictureFormat format = framework::FormatOf(bytes);
    if (format == PictureFormat::Jpeg)
        return framework::DecodeJpeg(bytes);
    if (format == PictureFormat::Png)
        return framework::DecodePng(bytes);
    if (format == PictureFormat::Tiff)
        return framework::DecodeTiff(bytes);
    if (format == PictureFormat::Gif)
        return framework::DecodeGif(bytes);
    if (format == PictureFormat::Ico)
        return framework::DecodeIco(bytes);
    if (format == PictureFormat::Bmp && framework::HasMaskHeader(bytes))
        return framework::DecodeBmpMasks(bytes);
    if (format == PictureFormat::Unknown ||
        (format == PictureFormat::Bmp && !framework::WithinBmpBounds(bytes)))
        throw EInvalidGraphic();
    return framework::ReadWithQt(bytes, framework::QtName(format));
}

} // namespace

void TWICImage::LoadFromFile(const QString &path)
{
    QImage image = Decode(framework::ReadWholeFile(path));
    framework::ToCanvasPixels(image);
    if (image.isNull())
        throw EInvalidGraphic();
    image_ = std::move(image);
    fileName_ = path.mid(path.lastIndexOf(u'/') + 1);
}
