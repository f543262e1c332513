// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/jpeg/bands/HuffmanTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace framework {

// What a decode split into bands needs to know of a JPEG file whose picture
// is one baseline Huffman-coded scan holding every component, as
// libjpeg-turbo's own reading of its header gives it, and where its parts
// lie in the file.
class JpegScan
{
public:
    struct Component
    {
        int horizontal; // sampling factors
        int vertical;
        int dcTable; // 0..3
        int acTable;
    };

    // Null for any other file, one whose header libjpeg-turbo warns about or
    // refuses, and one whose picture, as its frame header gives it before
    // the rest is read, has fewer than `minimumPixels` or is too large to
    // draw.
    static std::optional<JpegScan> Read(const std::uint8_t *data, std::size_t size,
                                        long long minimumPixels = 0);

    int width = 0;
    int height = 0;
    std::vector<Component> components; // in the scan's order
    std::array<std::optional<HuffmanCodes>, 4> dcCodes;
    std::array<std::optional<HuffmanCodes>, 4> acCodes;
    unsigned restartInterval = 0; // MCUs

    // Offsets in the file: of the height in the frame header, of the scan
    // header's marker, and of the first byte of entropy-coded data.
    std::size_t heightAt = 0;
    std::size_t scanAt = 0;
    std::size_t dataAt = 0;

    // The picture's MCUs: their size in pixels, how many there are across
    // and down, and the blocks of each component in one.
    int mcuWidth = 0;
    int mcuHeight = 0;
    int mcusAcross = 0;
    int mcuRows = 0;
    std::vector<int> blockComponents; // the component of each block of an MCU

    // Whether a component has fewer rows than the picture, so that fancy
    // upsampling of a row reads the chroma rows around it.
    bool verticallySubsampled = false;
};

} // namespace framework
