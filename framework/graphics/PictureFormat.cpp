// SPDX-License-Identifier: MIT

#include "graphics/PictureFormat.h"

#include "graphics/decoders/DecodeBmp.h"
#include "graphics/decoders/DecodeGif.h"
#include "graphics/decoders/DecodeIco.h"
#include "graphics/decoders/DecodePng.h"
#include "graphics/decoders/DecodeWebp.h"
#include "graphics/decoders/tiff/DecodeTiff.h"
#include "graphics/jpeg/DecodeJpeg.h"

#include <array>
#include <string_view>

namespace framework {

namespace {

using namespace std::string_view_literals;

// Tells a picture's format from its first bytes: a constant table pairs each format's name with a
// test and a decoder, and a lookup hands back the first row whose test passes. The table has
// static storage, so pointers and spans into it stay valid.
bool Starts(QByteArrayView bytes, std::string_view magic)
{
    // The view's length is used, not a terminating zero: the TIFF and ICO marks hold zero bytes
    // themselves.
    return bytes.startsWith(QByteArrayView(magic.data(), qsizetype(magic.size())));
}

const std::array kFormats{
    // The start marker alone: libjpeg skips stray bytes before the next
    // marker.
    PictureFormat{"JPEG", [](QByteArrayView b) { return Starts(b, "\xff\xd8"sv); }, DecodeJpeg},
    PictureFormat{"PNG", [](QByteArrayView b) { return Starts(b, "\x89PNG\r\n\x1a\n"sv); },
                  DecodePng},
    PictureFormat{"GIF",
                  [](QByteArrayView b) { return Starts(b, "GIF87a"sv) || Starts(b, "GIF89a"sv); },
                  DecodeGif},
    PictureFormat{"BMP", [](QByteArrayView b) { return Starts(b, "BM"sv); }, DecodeBmp},
    PictureFormat{"TIFF",
                  [](QByteArrayView b) { return Starts(b, "II*\0"sv) || Starts(b, "MM\0*"sv); },
                  DecodeTiff},
    PictureFormat{"WebP",
                  [](QByteArrayView b) {
                      // The size is tested before sliced(), whose range must lie within the view.
                      return Starts(b, "RIFF"sv) && b.size() >= 12 && b.sliced(8, 4) == "WEBP";
                  },
                  DecodeWebp},
    // An icon directory of at least one image; a cursor's type is 2.
    PictureFormat{"ICO",
                  [](QByteArrayView b) {
                      return Starts(b, "\0\0\1\0"sv) && b.size() >= 6 && (b[4] != 0 || b[5] != 0);
                  },
                  DecodeIco},
};

} // namespace

std::span<const PictureFormat> PictureFormats()
{
    return kFormats;
}

const PictureFormat *FormatOf(QByteArrayView bytes)
{
    // No two formats' marks begin with the same byte, so the rows' order does not change the
    // answer; empty input matches none.
    for (const PictureFormat &format : kFormats)
        if (format.starts(bytes))
            return &format;
    return nullptr;
}

} // namespace framework
