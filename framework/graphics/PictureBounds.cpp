// SPDX-License-Identifier: MIT

#include "graphics/PictureBounds.h"

#include "graphics/PictureLimits.h"

#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace framework {
namespace {

// The first directory of a classic TIFF file, the one Qt's reader draws.
class TiffDirectory
{
public:
    explicit TiffDirectory(const QByteArray &bytes) : bytes_(bytes), little_(bytes.startsWith("II"))
    {
        const quint64 at = Unsigned(4, 4);
        const quint64 count = Unsigned(at, 2);
        if (at + 2 + count * 12 <= quint64(bytes_.size()))
            entries_ = {at + 2, count};
    }

    // The values of a SHORT or LONG field, none where it is missing or
    // points outside the file.
    std::vector<quint64> Values(quint16 tag) const
    {
        for (quint64 i = 0; i < entries_.count; ++i) {
            const quint64 entry = entries_.at + i * 12;
            if (Unsigned(entry, 2) != tag)
                continue;
            const quint64 type = Unsigned(entry + 2, 2);
            const quint64 count = Unsigned(entry + 4, 4);
            const quint64 size = type == 3 ? 2 : type == 4 ? 4 : 0;
            if (size == 0)
                return {};
            const quint64 at = size * count <= 4 ? entry + 8 : Unsigned(entry + 8, 4);
            if (at + size * count > quint64(bytes_.size()))
                return {};
            std::vector<quint64> values(count);
            for (quint64 k = 0; k < count; ++k)
                values[k] = Unsigned(at + k * size, int(size));
            return values;
        }
        return {};
    }

private:
    quint64 Unsigned(quint64 at, int size) const
    {
        if (at + quint64(size) > quint64(bytes_.size()))
            return 0;
        const char *const p = bytes_.constData() + at;
        if (size == 2)
            return little_ ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
        return little_ ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    }

    struct Entries
    {
        quint64 at = 0;
        quint64 count = 0;
    };
    const QByteArray &bytes_;
    bool little_;
    Entries entries_;
};

// Start-of-scan markers: in the coded data a 0xff byte is followed only by
// a zero or a restart marker, so each one found is a scan, or a table's
// byte that happens to look like one.
int Scans(QByteArrayView data)
{
    int scans = 0;
    for (qsizetype at = data.indexOf('\xff'); at >= 0 && at + 1 < data.size();
         at = data.indexOf('\xff', at + 1))
        scans += data[at + 1] == '\xda';
    return scans;
}

} // namespace

bool WithinTiffBounds(const QByteArray &bytes)
{
    const TiffDirectory directory(bytes);
    const std::vector<quint64> compression = directory.Values(259);
    if (compression.size() != 1 || compression[0] != 7) // JPEG
        return true;
    std::vector<quint64> offsets = directory.Values(273), counts = directory.Values(279);
    if (offsets.empty()) { // tiled
        offsets = directory.Values(324);
        counts = directory.Values(325);
    }
    // Strips that overlap would have the file looked through many times.
    quint64 looked = 0;
    for (std::size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
        if (offsets[i] >= quint64(bytes.size()))
            continue;
        const quint64 size = std::min<quint64>(counts[i], quint64(bytes.size()) - offsets[i]);
        looked += size;
        if (looked > quint64(bytes.size()))
            return false;
        if (Scans(QByteArrayView(bytes).sliced(qsizetype(offsets[i]), qsizetype(size))) >
            kMaxTiffJpegScans)
            return false;
    }
    return true;
}

bool WithinBmpBounds(const QByteArray &bytes)
{
    if (bytes.size() < 34)
        return true;
    const char *const data = bytes.constData();
    const quint32 pixelsAt = qFromLittleEndian<quint32>(data + 10);
    const quint32 headerSize = qFromLittleEndian<quint32>(data + 14);
    if (headerSize < 40)
        return true; // the old OS/2 header: never compressed
    const qint64 width = std::abs(qint64(qFromLittleEndian<qint32>(data + 18)));
    const qint64 height = std::abs(qint64(qFromLittleEndian<qint32>(data + 22)));
    const quint32 compression = qFromLittleEndian<quint32>(data + 30);
    if (compression != 1 && compression != 2) // run-length coded, 8 or 4 bits
        return true;
    if (width > kMaxSide || height > kMaxSide)
        return false; // too large to draw in any case
    // Pixel data said to start past the end: Qt's reader would read the
    // bytes after the palette as codes instead.
    if (qint64(pixelsAt) > bytes.size())
        return false;
    const qint64 codes = bytes.size() - qint64(pixelsAt);
    // A delta of one pixel takes four bytes; each row ends with two more.
    return codes <= 4 * width * height + 2 * height + 64;
}

} // namespace framework
