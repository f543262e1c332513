// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <jpeglib.h>
#include <memory>
#include <vector>

// JPEG files of the kinds Qt's writer does not make, written with libjpeg
// itself: arithmetic coding, restart intervals, CMYK and YCCK, RGB without a
// colour transform, other chroma sampling.
struct JpegOptions
{
    J_COLOR_SPACE space = JCS_YCbCr; // JCS_CMYK or JCS_YCCK: written from CMYK
    bool progressive = false;
    bool arithmetic = false;
    unsigned restartRows = 0;
    unsigned restartMcus = 0; // in place of rows
    int lumaHorizontal = 2;   // sampling of Y against chroma
    int lumaVertical = 2;
    bool optimize = false; // Huffman tables made for the picture
    int quality = 90;
    std::vector<jpeg_scan_info> scans = {}; // a progressive file's own, in place of libjpeg's
};

// CMYK is written as Adobe's inverted ink, as Photoshop writes it: the
// inverted black is the brightest of the picture's red, green and blue, and
// the inverted cyan, magenta and yellow carry the rest, so that a reader
// that takes it as Adobe's draws the picture only if it applies the black.
inline QByteArray WriteJpeg(const QImage &picture, const JpegOptions &options)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error); // our own options: an error exits
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    const bool cmyk = options.space == JCS_CMYK || options.space == JCS_YCCK;
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    info.input_components = cmyk ? 4 : 3;
    info.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    jpeg_set_colorspace(&info, options.space);
    if (options.space == JCS_YCbCr) {
        info.comp_info[0].h_samp_factor = options.lumaHorizontal;
        info.comp_info[0].v_samp_factor = options.lumaVertical;
    }
    if (options.progressive)
        jpeg_simple_progression(&info);
    if (!options.scans.empty()) {
        info.scan_info = options.scans.data();
        info.num_scans = int(options.scans.size());
    }
    info.arith_code = options.arithmetic;
    info.optimize_coding = options.optimize;
    info.restart_in_rows = int(options.restartRows);
    if (options.restartMcus)
        info.restart_interval = options.restartMcus;
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t(image.width()) * 4);
    while (info.next_scanline < info.image_height) {
        const uchar *in = image.constScanLine(int(info.next_scanline));
        for (int x = 0; x < image.width(); ++x) {
            if (cmyk) {
                const int black = std::max({in[3 * x], in[3 * x + 1], in[3 * x + 2]});
                for (int c = 0; c < 3; ++c)
                    row[std::size_t(4 * x + c)] =
                        black ? (unsigned char)((in[3 * x + c] * 255 + black / 2) / black) : 0;
                row[std::size_t(4 * x + 3)] = (unsigned char)black;
            } else {
                std::copy(in + 3 * x, in + 3 * x + 3, row.begin() + 3 * x);
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const std::unique_ptr<unsigned char, decltype(&std::free)> owned(buffer, &std::free);
    return QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
}
