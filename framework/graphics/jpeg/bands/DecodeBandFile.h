// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

namespace framework {

class RowClaims;

// Where a band file's rows go: the first `dropped` skipped (libjpeg-turbo
// upsamples them for the rows below, but converts none of their colours),
// then, an MCU row at a time as each is claimed, at most `kept` rows into
// the bitmap rows from `pixels` on.
struct BandFileRows
{
    int width;
    int height; // of the band file
    int dropped;
    int kept;
    int mcuHeight;
    int firstRow; // of MCUs, the first kept
    RowClaims *claims;
    std::uint8_t *pixels;
    std::size_t stride;
};

// Makes `manager` the decompressor's source of a band file, which `fill`
// reads and `resync` resyncs at a restart marker other than the expected;
// skipped bytes are read on through `fill`.
void AttachBandFileSource(j_decompress_ptr info, jpeg_source_mgr &manager,
                          boolean (*fill)(j_decompress_ptr),
                          boolean (*resync)(j_decompress_ptr, int));

// Decodes a band file, which `attach` gives the decompressor as its source,
// as 32-bit RGB into its rows. False where its size is not the band's or
// libjpeg-turbo reports anything on it. Plain C state on the way: libjpeg
// may leave it by longjmp.
bool DecodeBandFile(void (*attach)(j_decompress_ptr, void *), void *source,
                    const BandFileRows &rows) noexcept;

} // namespace framework
