// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>

namespace framework {

// The formats a picture may come in, told by their first bytes. The set is
// ours, not whatever image plugins a machine has: SVG, cursors and the rest
// are refused even where Qt could read them.
enum class PictureFormat
{
    Jpeg,
    Png,
    Gif,
    Bmp,
    Tiff,
    Webp,
    Ico,
    Unknown,
};

// Told by the file's first bytes.
PictureFormat FormatOf(const QByteArray &bytes);

} // namespace framework
