// SPDX-License-Identifier: MIT

// libFuzzer over the JPEG decode split across threads, baseline and
// progressive: whenever it gives a picture, the serial decode gives the same
// picture, pixel for pixel; where it gives none, the serial decode is what a
// press runs.
#include "graphics/EInvalidGraphic.h"
#include "graphics/jpeg/DecodeJpeg.h"
#include "graphics/jpeg/DecodeJpegInParallel.h"
#include "graphics/memory/ThreadPool.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The decode's threads belong to the application object.
    static const auto app = std::make_unique<QCoreApplication>(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    framework::ThreadPool *const pool = framework::ThreadPool::Instance();
    if (!pool)
        return 0;
    // Thread counts, chunk sizes and a progressive picture's bands vary with
    // the input's length, so that mutations try them all without changing
    // the file's bytes.
    pool->LimitThreads(2 + int(size % 7));
    const framework::ParallelJpegOptions options{.minimumPixels = 0,
                                                 .chunkBytes = std::size_t(256) << (size % 5),
                                                 .progressiveBandRows = 1 + int(size % 3)};
    // A bitmap there is no room for is refused either way, as out of memory.
    std::optional<QImage> parallel;
    try {
        parallel = framework::DecodeJpegInParallel(data, size, options);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    if (!parallel)
        return 0;
    QImage serial;
    try {
        serial = framework::DecodeJpegSerially(
            QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const EInvalidGraphic &) {
        std::fprintf(stderr, "decoded in bands, refused serially\n");
        std::abort();
    } catch (const std::bad_alloc &) {
        return 0;
    }
    if (serial.size() != parallel->size()) {
        std::fprintf(stderr, "sizes differ\n");
        std::abort();
    }
    for (int y = 0; y < serial.height(); ++y)
        if (std::memcmp(serial.constScanLine(y), parallel->constScanLine(y),
                        std::size_t(serial.width()) * 4) != 0) {
            std::fprintf(stderr, "row %d differs\n", y);
            std::abort();
        }
    return 0;
}
