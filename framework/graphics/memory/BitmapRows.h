// SPDX-License-Identifier: MIT

#pragma once

#include <QImage>

#include <cstddef>

namespace framework {

// The bitmap a C decoder writes its rows into, made in the QImage at owner
// by make(): its first row and its stride, or null when it cannot be made.
// Called from the decoder's C frames, so nothing may leave it by exception.
template <class Make>
unsigned char *BitmapRows(void *owner, std::size_t *stride, Make make) noexcept
{
    try {
        QImage &image = *static_cast<QImage *>(owner);
        image = make();
        if (image.isNull())
            return nullptr;
        *stride = static_cast<std::size_t>(image.bytesPerLine());
        return image.bits();
    } catch (...) {
        return nullptr;
    }
}

} // namespace framework
