// SPDX-License-Identifier: MIT

#pragma once

#include <QImage>

namespace framework {

// A 32-bit RGB image whose pixels live in an anonymous mapping of their own,
// aligned to 2 MiB and offered to the kernel for transparent huge pages, so
// that writing a large picture's pixels the first time does not take a page
// fault every 4 KiB. Where huge pages are not offered the mapping is an
// ordinary one. The mapping is released with the image's last copy. The
// pixels are not initialised; a null image when there is no memory.
QImage HugePageImage(int width, int height);

} // namespace framework
