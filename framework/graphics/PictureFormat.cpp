// SPDX-License-Identifier: MIT

#include "graphics/PictureFormat.h"

#include <string_view>

namespace framework {

PictureFormat FormatOf(const QByteArray &bytes)
{
    const auto starts = [&](std::string_view magic) {
        return bytes.startsWith(QByteArrayView(magic.data(), qsizetype(magic.size())));
    };
    using namespace std::string_view_literals;
    // The start marker alone: libjpeg, as Qt's reader did, skips stray
    // bytes before the next marker.
    if (starts("\xff\xd8"sv))
        return PictureFormat::Jpeg;
    if (starts("\x89PNG\r\n\x1a\n"sv))
        return PictureFormat::Png;
    if (starts("GIF87a"sv) || starts("GIF89a"sv))
        return PictureFormat::Gif;
    if (starts("BM"sv))
        return PictureFormat::Bmp;
    if (starts("II*\0"sv) || starts("MM\0*"sv))
        return PictureFormat::Tiff;
    if (starts("RIFF"sv) && bytes.mid(8, 4) == "WEBP")
        return PictureFormat::Webp;
    // An icon directory of at least one image; a cursor's type is 2.
    if (starts("\0\0\1\0"sv) && bytes.size() >= 6 && (bytes[4] != 0 || bytes[5] != 0))
        return PictureFormat::Ico;
    return PictureFormat::Unknown;
}

} // namespace framework
