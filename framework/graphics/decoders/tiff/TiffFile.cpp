// SPDX-License-Identifier: MIT

#include "graphics/decoders/tiff/TiffFile.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace framework {

TiffFile::TiffFile(const QByteArray &bytes) : source_{bytes}
{
    const auto read = [](thandle_t handle, void *buffer, tmsize_t size) -> tmsize_t {
        auto &source = *static_cast<Source *>(handle);
        const toff_t length = toff_t(source.bytes.size());
        if (size < 0 || source.at >= length)
            return 0;
        const tmsize_t count = tmsize_t(std::min<toff_t>(toff_t(size), length - source.at));
        std::memcpy(buffer, source.bytes.constData() + source.at, size_t(count));
        source.at += toff_t(count);
        return count;
    };
    const auto write = [](thandle_t, void *, tmsize_t) -> tmsize_t { return -1; };
    const auto seek = [](thandle_t handle, toff_t offset, int whence) -> toff_t {
        auto &source = *static_cast<Source *>(handle);
        const toff_t base = whence == SEEK_CUR   ? source.at
                            : whence == SEEK_END ? toff_t(source.bytes.size())
                                                 : 0;
        source.at = base + offset;
        return source.at;
    };
    const auto close = [](thandle_t) { return 0; };
    const auto size = [](thandle_t handle) -> toff_t {
        return toff_t(static_cast<Source *>(handle)->bytes.size());
    };
    // Mapped, libtiff decodes strips and tiles from the bytes in place.
    const auto map = [](thandle_t handle, void **base, toff_t *length) {
        const QByteArray &bytes = static_cast<Source *>(handle)->bytes;
        *base = const_cast<char *>(bytes.constData());
        *length = toff_t(bytes.size());
        return 1;
    };
    const auto unmap = [](thandle_t, void *, toff_t) {};
    // A damaged or hostile file can make libtiff and libjpeg complain by the
    // hundred thousand: this program reports the picture as invalid instead.
    const auto quiet = [](TIFF *, void *, const char *, const char *, va_list) { return 1; };

    const std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(
        TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!options)
        return;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quiet, nullptr);
    // "O": strip and tile offsets are read as they are asked for, never a
    // whole list the file claims up front.
    tiff_.reset(TIFFClientOpenExt("001.JPG", "rO", &source_, read, write, seek, close, size, map,
                                  unmap, options.get()));
}

} // namespace framework
