// SPDX-License-Identifier: MIT

#include "graphics/TWICImage.h"

#include "graphics/EInvalidGraphic.h"
#include "graphics/PictureFormat.h"
#include "graphics/ReadWholeFile.h"

// Reads the file, picks a decoder from its bytes, and replaces the held picture only once decoding
// succeeds.
void TWICImage::LoadFromFile(const QString &path)
{
    const QByteArray bytes = framework::ReadWholeFile(path);
    const framework::PictureFormat *format = framework::FormatOf(bytes);
    if (!format)
        throw EInvalidGraphic();
    image_ = format->decode(bytes);
    // Without a slash, lastIndexOf gives -1, so mid(0) keeps the whole path.
    fileName_ = path.mid(path.lastIndexOf(u'/') + 1);
}
