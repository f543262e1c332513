// SPDX-License-Identifier: MIT

#pragma once

#include "graphics/jpeg/bands/HuffmanTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace framework {

// What a decode split into bands needs to know of a progressive JPEG file:
// its frame as libjpeg-turbo reads it, and each scan's header, tables and
// entropy-coded data, unstuffed. Only files that libjpeg-turbo decodes
// without a warning, whose scans together read every bit of every
// coefficient in order (so that libjpeg's block smoothing is never used),
// and that stay within the serial decode's bounds.
class ProgressiveJpeg
{
public:
    struct Component
    {
        int id;
        int horizontal; // sampling factors
        int vertical;
        int blocksAcross; // its own blocks, without the MCUs' padding
        int blocksDown;
    };

    struct Scan
    {
        std::vector<int> components; // frame indices, in the scan's order
        std::vector<int> dcTables;   // table numbers, by scan component
        std::vector<int> acTables;
        int ss = 0; // spectral selection
        int se = 0;
        int ah = 0; // successive approximation
        int al = 0;
        // The tables in use when the scan is read.
        std::array<std::optional<HuffmanCodes>, 4> dcCodes;
        std::array<std::optional<HuffmanCodes>, 4> acCodes;
        // Offsets in the file: the segments between the data before and
        // this scan's header, the header, and its data.
        std::size_t tablesAt = 0;
        std::size_t scanAt = 0;
        std::size_t dataAt = 0;
        // The data unstuffed, then kSlackBytes of zeros.
        std::vector<std::uint8_t> bits;
        std::uint64_t bitCount = 0;

        bool Dc() const { return ss == 0; }
        bool Refining() const { return ah != 0; }
    };

    // Room past each scan's bits for a reading to run on: a block's most.
    static constexpr std::size_t kSlackBytes = 512;

    // Null for any other file, and one whose picture has fewer than
    // `minimumPixels`.
    static std::optional<ProgressiveJpeg> Read(const std::uint8_t *data, std::size_t size,
                                               long long minimumPixels = 0);

    int width = 0;
    int height = 0;
    std::size_t heightAt = 0;    // in the frame header
    std::size_t firstScanAt = 0; // the header ends here
    std::vector<Component> components;
    std::vector<Scan> scans;
    long long coefficientBytes = 0; // what the serial decode takes for them

    // The frame's MCUs, as bands count them: a row of MCUs is `mcuHeight`
    // pixels, and `vertical` block rows of each component (one block for
    // a picture of one component).
    int mcuHeight = 0;
    int mcusAcross = 0; // of an interleaved scan
    int mcuRows = 0;
    bool verticallySubsampled = false;

    // The block rows of a component that MCU row `row` begins with.
    int BlockRow(int component, int row) const;
};

} // namespace framework
