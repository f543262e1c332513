// SPDX-License-Identifier: MIT

#include "graphics/decoders/DecodeIco.h"

#include "graphics/decoders/DecodeBmp.h"
#include "graphics/decoders/DecodePng.h"
#include "graphics/EInvalidGraphic.h"

#include <QtEndian>

#include <optional>

namespace framework {
namespace {

constexpr QByteArrayView kPngSignature("\x89PNG\r\n\x1a\n", 8);

struct Entry
{
    QByteArrayView data;
    bool png = false;
    qint64 pixels = 0;
    int bits = 0;
};

// The size and bits a pixel of a PNG image's own header.
std::optional<Entry> PngEntry(QByteArrayView data)
{
    if (data.size() < 33)
        return std::nullopt;
    const auto *const header = reinterpret_cast<const uchar *>(data.data()) + 16;
    const qint64 width = qFromBigEndian<quint32>(header),
                 height = qFromBigEndian<quint32>(header + 4);
    const int depth = header[8];
    static constexpr int channels[] = {1, 0, 3, 1, 2, 0, 4}; // by colour type
    const int type = header[9];
    // PNG's sides are below 2^31, which libpng holds to as well.
    constexpr qint64 kMaxPngSide = 0x7fffffff;
    if (type > 6 || channels[type] == 0 || width > kMaxPngSide || height > kMaxPngSide)
        return std::nullopt;
    return Entry{data, true, width * height, depth * channels[type]};
}

// The directory's entry of the most pixels, and of those the most bits, as
// its image's own header gives them: the directory's sizes and bit counts
// may be 0 or wrong. Entries whose image is not there are passed over.
std::optional<Entry> Largest(const QByteArray &bytes)
{
    const int count = qFromLittleEndian<quint16>(bytes.constData() + 4);
    std::optional<Entry> best;
    for (int i = 0; i < count && 6 + 16 * (i + 1) <= bytes.size(); ++i) {
        const char *const entry = bytes.constData() + 6 + 16 * i;
        const quint32 size = qFromLittleEndian<quint32>(entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        if (offset >= quint64(bytes.size()))
            continue;
        const QByteArrayView rest = QByteArrayView(bytes).sliced(offset);
        std::optional<Entry> e;
        if (rest.startsWith(kPngSignature)) {
            e = PngEntry(rest.first(std::min<qsizetype>(size, rest.size())));
        } else if (const auto shape = ShapeOfIconBitmap(rest)) {
            // The bitmap is read to the file's end, whatever its size says.
            e = Entry{rest, false, qint64(shape->size.width()) * shape->size.height(), shape->bits};
        }
        if (e && (!best || e->pixels > best->pixels ||
                  (e->pixels == best->pixels && e->bits > best->bits)))
            best = e;
    }
    return best;
}

} // namespace

QImage DecodeIco(const QByteArray &bytes)
{
    const std::optional<Entry> entry = Largest(bytes);
    if (!entry)
        throw EInvalidGraphic();
    if (entry->png)
        return DecodePng(entry->data.toByteArray());
    return DecodeIconBitmap(entry->data);
}

} // namespace framework
