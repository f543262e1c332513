// SPDX-License-Identifier: MIT

#pragma once

#include <QImage>

#include <cstddef>

namespace framework {

// A 32-bit image (RGB32 unless asked for another 32-bit format) whose
// pixels live in an anonymous mapping of their own, aligned to 2 MiB and
// offered to the kernel for transparent huge pages, so that writing a large
// picture's pixels the first time does not take a page fault every 4 KiB.
// Where huge pages are not offered the mapping is an ordinary one. The
// mapping is released with the image's last copy. Its pixels are committed,
// and read as zero; a null image when the process has not the memory for
// them and for the decode's working memory beside them
// (DecodeWorkingMemory, and `decoderBytes` that a decoder takes of its own
// beyond that), as a press's error rather than the OOM killer's. Qt never
// converts such an image in place: a conversion makes a second image.
QImage HugePageImage(int width, int height, QImage::Format format = QImage::Format_RGB32,
                     std::size_t decoderBytes = 0);

// What a decode into such an image takes beside its pixels, at most: the
// decoder's rows and, split across the threads, each band's decoder and
// data and the index of its rows, which grow with the picture; and what
// the drawing and the window take from then on.
std::size_t DecodeWorkingMemory(std::size_t pixelBytes);

// Whether the process has room for such an image, and for `decoderBytes`
// the decoder takes of its own before it: asked before a decoder that
// holds a picture's data whole (a progressive JPEG's coefficients) begins,
// since that memory is charged, too, only as it is written.
bool HasRoomForImage(int width, int height, std::size_t decoderBytes);

} // namespace framework
