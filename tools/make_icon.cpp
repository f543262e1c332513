// SPDX-License-Identifier: MIT

// Renders an SVG drawing at the icon's five sizes and writes them as one
// Windows-style .ico: 32-bit images, the 256 one PNG-compressed, the others
// as bottom-up BGRA bitmaps with an empty AND mask. Given a folder as well,
// also writes each size there as SIZE.png, for the desktop's icon theme.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>

namespace {

// Appends the value low byte first whatever the host's order, as the icon format requires: 40 goes
// out as 28 00 in hex.
void Put16(QByteArray &out, quint16 value)
{
    const quint16 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), 2);
}

void Put32(QByteArray &out, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), 4);
}

// The buffer writes straight into bytes, so the array holds the whole encoded file once save
// returns.
QByteArray Png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Expects a square image in Format_ARGB32: the width serves as height too, and pixels are read raw
// as QRgb, so premultiplied input would store darkened colours wherever alpha is partial.
QByteArray Dib(const QImage &image)
{
    const int size = image.width();
    // The mask has one bit per pixel, with rows padded to four bytes: width 48 gives (79 / 32) * 4
    // = 8, width 16 gives 4.
    const int maskStride = ((size + 31) / 32) * 4;
    QByteArray out;
    Put32(out, 40);
    Put32(out, size);
    Put32(out, 2 * size); // colour rows, then mask rows
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    // Pixel bytes plus mask bytes, header excluded: size 16 gives 1024 + 64 = 1088.
    Put32(out, size * size * 4 + maskStride * size);
    for (int i = 0; i < 4; ++i)
        Put32(out, 0);
    // The last scan line goes first because a positive height in the header means bottom-up rows.
    for (int y = size - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            out.append(char(qBlue(row[x])));
            out.append(char(qGreen(row[x])));
            out.append(char(qRed(row[x])));
            out.append(char(qAlpha(row[x])));
        }
    }
    out.append(QByteArray(maskStride * size, '\0'));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: make_icon DRAWING.svg OUT.ico [PNG-FOLDER]\n");
        return 2;
    }
    // Must precede the QGuiApplication, whose constructor picks the platform plugin; this one
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "make_icon: cannot read %s\n", argv[1]);
        return 1;
    }

    const int sizes[] = {256, 48, 32, 24, 16};
    QList<QByteArray> images;
    for (int size : sizes) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so whatever the drawing leaves uncovered must be
        // cleared.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        // Undoes the premultiplication used for painting, since Dib reads straight alpha. The
        // painter has to be finished first, as the conversion changes the pixels under it.
        image.convertTo(QImage::Format_ARGB32);
        images.append(size == 256 ? Png(image) : Dib(image));
        // A failure here stops before the .ico is written, but leaves any PNGs already saved.
        if (argc == 4 && !image.save(QStringLiteral("%1/%2.png").arg(argv[3]).arg(size))) {
            std::fprintf(stderr, "make_icon: cannot write into %s\n", argv[3]);
            return 1;
        }
    }

    QByteArray out;
    Put16(out, 0);
    Put16(out, 1); // icon
    Put16(out, std::size(sizes));
    // Image data starts after the 6-byte header and a 16-byte entry per image: 6 + 16 * 5 = 86.
    // Each entry then moves the offset on by its image's length.
    quint32 offset = 6 + 16 * std::size(sizes);
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        out.append(char(sizes[i] == 256 ? 0 : sizes[i])); // 0 stands for 256
        out.append(char(sizes[i] == 256 ? 0 : sizes[i]));
        out.append(char(0)); // no palette
        out.append(char(0));
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, images[i].size());
        Put32(out, offset);
        offset += images[i].size();
    }
    // Must keep the order of the entries, or their offsets would point at the wrong images.
    for (const QByteArray &image : images)
        out.append(image);

    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
