// SPDX-License-Identifier: MIT

// PNG files as libpng reads them for the program: the conformance suite
// drawn as an independent decoder draws it, its broken files refused, and
// the kinds Qt's reader got wrong or refused.
#include "graphics/TWICImage.h"
#include "support/Composition.h"
#include "support/HostilePictures.h"
#include "support/Printers.h"

#include <QDir>
#include <QProcess>

#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

// A 16-bit truecolour PNG of `picture`, each level stretched to 16 bits,
// with `key` as its transparency key.
QByteArray Png16WithKey(const QImage &picture, QRgb key, bool withEnd = true)
{
    const auto level16 = [](int level) { return QByteArray(2, char(level)); };
    QByteArray rows;
    for (int y = 0; y < picture.height(); ++y) {
        rows += '\0'; // no filter
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            rows += level16(qRed(c)) + level16(qGreen(c)) + level16(qBlue(c));
        }
    }
    QByteArray data(qsizetype(compressBound(uLong(rows.size()))), Qt::Uninitialized);
    uLongf size = uLongf(data.size());
    compress(reinterpret_cast<Bytef *>(data.data()), &size,
             reinterpret_cast<const Bytef *>(rows.constData()), uLong(rows.size()));
    data.truncate(qsizetype(size));
    const QByteArray header = BigEndian32(quint32(picture.width())) +
                              BigEndian32(quint32(picture.height())) +
                              QByteArray("\x10\x02\0\0\0", 5);
    const QByteArray png =
        QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) +
        PngChunk("tRNS", level16(qRed(key)) + level16(qGreen(key)) + level16(qBlue(key))) +
        PngChunk("IDAT", data);
    return withEnd ? png + PngChunk("IEND", {}) : png;
}

// Qt's reader returned stripes of graded alpha and uninitialised memory for
// these. Where no pixel is the key, the picture is opaque.
TEST_F(Composition, A16BitPngWithATransparencyKeyIsDrawnAsItsPixels)
{
    Write(Png16WithKey(Blocks(), qRgb(1, 2, 3)));
    ASSERT_EQ(Compose(), QString());
    const reference::Deviation d = reference::Compare(Area(), Blocks());
    EXPECT_LE(d.flat, 1);
    EXPECT_LE(d.other, 4);

    // Where the key is black, the black block is transparent: above the
    // half-size drawing that is the picture over white.
    Write(Png16WithKey(Blocks(), qRgb(0, 0, 0)));
    ASSERT_EQ(Compose(), QString());
    QImage overWhite = Blocks();
    for (int y = 0; y < overWhite.height(); ++y)
        for (int x = 0; x < overWhite.width(); ++x)
            if (overWhite.pixel(x, y) == qRgb(0, 0, 0))
                overWhite.setPixel(x, y, qRgb(255, 255, 255));
    const QImage top = Area().copy(0, 0, 340, 119);
    int worst = 0;
    for (int y = 0; y < top.height(); ++y)
        for (int x = 0; x < top.width(); ++x) {
            const reference::Rgb want = reference::Stretched(overWhite, 340, 238, x, y);
            const QRgb got = top.pixel(x, y);
            worst = std::max({worst, int(std::abs(qRed(got) - want.r) + 0.5),
                              int(std::abs(qGreen(got) - want.g) + 0.5),
                              int(std::abs(qBlue(got) - want.b) + 0.5)});
        }
    EXPECT_LE(worst, 4);
}

// Blocks() as an encoder that flushes each row into an IDAT chunk of its own
// writes it, in fixed Huffman codes.
QByteArray PngOfRowsFlushedEach()
{
    const QImage picture = Blocks();
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15, 9, Z_FIXED);
    const QByteArray header = BigEndian32(quint32(picture.width())) +
                              BigEndian32(quint32(picture.height())) +
                              QByteArray("\x08\x02\0\0\0", 5);
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header);
    for (int y = 0; y < picture.height(); ++y) {
        QByteArray row(1, '\0');
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            row += char(qRed(c));
            row += char(qGreen(c));
            row += char(qBlue(c));
        }
        QByteArray out(1024, Qt::Uninitialized);
        stream.next_in = reinterpret_cast<Bytef *>(row.data());
        stream.avail_in = uInt(row.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, y + 1 < picture.height() ? Z_SYNC_FLUSH : Z_FINISH);
        png += PngChunk("IDAT", out.left(out.size() - qsizetype(stream.avail_out)));
    }
    deflateEnd(&stream);
    return png + PngChunk("IEND", {});
}

struct Valid
{
    const char *name;
    QByteArray (*bytes)();
    friend void PrintTo(const Valid &c, std::ostream *os) { *os << c.name; }
};

class ValidPng : public Composition, public testing::WithParamInterface<Valid>
{};

// Each holds Blocks(), and each was refused before.
TEST_P(ValidPng, IsDrawn)
{
    Write(GetParam().bytes());
    ASSERT_EQ(Compose(), QString());
    const reference::Deviation d = reference::Compare(Area(), Blocks());
    EXPECT_LE(d.flat, 1);
    EXPECT_LE(d.other, 4);
}

INSTANTIATE_TEST_SUITE_P(
    , ValidPng,
    testing::Values(
        // Complete image data, then the end of the file.
        Valid{"without_its_end_chunk", [] { return Encode(Blocks(), "PNG").chopped(12); }},
        Valid{"without_its_end_chunk_16_bit",
              [] { return Png16WithKey(Blocks(), qRgb(1, 2, 3), false); }},
        // Image data framed as densely as encoders frame it, within the
        // bound of what the rows justify.
        Valid{"rows_flushed_each_into_a_chunk", PngOfRowsFlushedEach},
        // Metadata as editors write it: uncompressed international texts.
        Valid{"seventeen_uncompressed_texts",
              [] {
                  const QByteArray png = Encode(Blocks(), "PNG");
                  QByteArray texts;
                  for (int i = 0; i < 17; ++i)
                      texts += PngChunk("iTXt",
                                        QByteArray("Comment\0\0\0\0\0", 12) + QByteArray(200, 'x'));
                  return png.left(33) + texts + png.mid(33);
              }}),
    [](const auto &info) { return std::string(info.param.name); });

// The PNG conformance suite, as Debian ships it with libsixel's examples.
const QString kPngSuite =
    QStringLiteral("/usr/share/doc/libsixel-examples/examples/images/pngsuite");

QStringList SuiteFiles()
{
    QStringList files;
    for (const QString &folder : QDir(kPngSuite).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QFileInfo &file :
             QDir(kPngSuite + u'/' + folder).entryInfoList({u"*.png"_s}, QDir::Files))
            files << file.filePath();
    return files;
}

// ImageMagick's reading of a file: 16-bit RGBA, unpremultiplied, as raw
// bytes, premultiplied here at that depth, so that an 8-bit channel is
// rounded once, as the program rounds it.
QImage MagickPixels(const QString &path, QSize size)
{
    QProcess convert;
    // A file of gamma 1.0 is taken as linear and made sRGB unless told
    // otherwise: the suite's pixels are its values, as the program draws them.
    // In this machine's byte order, as QImage holds 16-bit samples.
    const QString endian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? u"LSB"_s : u"MSB"_s;
    convert.start(u"convert"_s, {path + u"[0]"_s, u"-set"_s, u"colorspace"_s, u"sRGB"_s,
                                 u"-depth"_s, u"16"_s, u"-endian"_s, endian, u"RGBA:-"_s});
    if (!convert.waitForFinished(30'000) || convert.exitCode() != 0)
        return {};
    const QByteArray raw = convert.readAllStandardOutput();
    const qsizetype line = qsizetype(size.width()) * 8;
    if (raw.size() != line * size.height())
        return {};
    QImage image(size, QImage::Format_RGBA64);
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(image.scanLine(y), raw.constData() + y * line, size_t(line));
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Every valid file is decoded as ImageMagick decodes it, within a level of
// each premultiplied channel; every broken one (x*.png) is refused.
TEST(PngSuite, ValidFilesAreDecodedAsAnotherDecoderDoesAndBrokenOnesRefused)
{
    const QStringList files = SuiteFiles();
    if (files.isEmpty())
        GTEST_SKIP() << "no PNG suite in " << kPngSuite.toStdString();
    ASSERT_GT(files.size(), 150);
    int compared = 0;
    for (const QString &path : files) {
        SCOPED_TRACE(path.toStdString());
        TWICImage picture;
        const bool broken = QFileInfo(path).fileName().startsWith(u'x');
        try {
            picture.LoadFromFile(path);
        } catch (const EInvalidGraphic &) {
            EXPECT_TRUE(broken) << "refused";
            continue;
        }
        EXPECT_FALSE(broken) << "drawn";
        const QImage expected = MagickPixels(path, picture.Image().size());
        ASSERT_FALSE(expected.isNull());
        const QImage &got = picture.Image();
        int worst = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                const QRgb a = got.pixel(x, y), b = expected.pixel(x, y);
                if (got.format() == QImage::Format_RGB32 && qAlpha(b) != 255)
                    worst = 255; // drawn opaque where the file is transparent
                worst =
                    std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        EXPECT_LE(worst, 1);
        ++compared;
    }
    EXPECT_GT(compared, 140);
}

} // namespace
