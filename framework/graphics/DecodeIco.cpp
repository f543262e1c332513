// SPDX-License-Identifier: MIT

#include "graphics/DecodeIco.h"

#include "graphics/DecodePng.h"
#include "graphics/EInvalidGraphic.h"
#include "graphics/ReadWithQt.h"

#include <QtEndian>

namespace framework {
namespace {

// Picks one image out of an icon file and hands it to the decoder that suits its storage. Largest
// walks the directory and returns the best Entry, whose offset and size let DecodeIco look at the
// image's first bytes and choose between PNG and Qt's reader.
struct Entry
{
    int index = -1;
    qint64 pixels = 0;
    int bitCount = 0;
    quint32 size = 0;
    quint32 offset = 0;
};

// The directory's entries: 16 bytes each after the 6 of its header, a side
// of 0 meaning 256.
Entry Largest(const QByteArray &bytes)
{
    const int count = qFromLittleEndian<quint16>(bytes.constData() + 4);
    Entry best;
    // Stops at the last entry the file really holds: with 40 bytes and a count of 3, two entries
    // fit (38 bytes) and the third would need 54.
    for (int i = 0; i < count && 6 + 16 * (i + 1) <= bytes.size(); ++i) {
        const char *const entry = bytes.constData() + 6 + 16 * i;
        // Goes through quint8 so that a side of 200 is not read as negative where char is signed.
        const auto side = [](char stored) { return stored == 0 ? 256 : int(quint8(stored)); };
        const Entry e{i, qint64(side(entry[0])) * side(entry[1]),
                      qFromLittleEndian<quint16>(entry + 6), qFromLittleEndian<quint32>(entry + 8),
                      qFromLittleEndian<quint32>(entry + 12)};
        if (e.pixels > best.pixels || (e.pixels == best.pixels && e.bitCount > best.bitCount))
            best = e;
    }
    return best;
}

} // namespace

QImage DecodeIco(const QByteArray &bytes)
{
    const Entry entry = Largest(bytes);
    // The index is still -1 when the directory gave no entry.
    if (entry.index < 0 || entry.offset >= quint64(bytes.size()))
        throw EInvalidGraphic();
    const QByteArray data = bytes.mid(qsizetype(entry.offset), qsizetype(entry.size));
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return DecodePng(data);
    // Qt's reader parses the directory itself, so it gets the whole file and the entry's position
    // in it.
    return ReadWithQt(bytes, "ico", entry.index);
}

} // namespace framework
