// SPDX-License-Identifier: MIT

#include "graphics/decoders/DecodeWebp.h"

#include "graphics/decoders/ReadWithQt.h"

namespace framework {

namespace {

// What libwebp takes beside the image for each pixel: a lossless picture,
// or an extended file's frames or alpha, is decoded into a buffer of its
// own of 32 bits a pixel; a plain lossy one straight into the image.
int DecoderBytesPerPixel(const QByteArray &bytes)
{
    return bytes.mid(12, 4) == "VP8 " ? 0 : 4;
}

} // namespace

QImage DecodeWebp(const QByteArray &bytes)
{
    return ReadWithQt(bytes, "webp", DecoderBytesPerPixel(bytes));
}

} // namespace framework
