// SPDX-License-Identifier: MIT

#include "graphics/TWICImage.h"

#include "base/FileNameBytes.h"
#include "graphics/DecodeJpeg.h"
#include "graphics/EFOpenError.h"
#include "graphics/EInvalidGraphic.h"
#include "graphics/PictureBounds.h"
#include "graphics/PictureLimits.h"

#include <QBuffer>
#include <QImageReader>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Reads through one descriptor, so the bytes are those of one file even if
// the name is replaced meanwhile. Opened without blocking, because a FIFO
// would otherwise wait for a writer for ever.
QByteArray ReadWholeFile(const QString &path)
{
    const QByteArray name = framework::FileNameToBytes(path);
    const FileDescriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0)
        throw EFOpenError(path, SystemReason(errno));

    struct stat status
    {};
    if (::fstat(file.Get(), &status) != 0)
        throw EFOpenError(path, SystemReason(errno));
    if (S_ISDIR(status.st_mode))
        throw EFOpenError(path, SystemReason(EISDIR));
    if (!S_ISREG(status.st_mode))
        throw EFOpenError(path, QStringLiteral("Not a regular file"));

    // The file as it was when opened: a writer appending meanwhile cannot
    // keep the read going, and what it adds is not read.
    if (status.st_size > framework::kMaxFileSize)
        throw EInvalidGraphic();
    QByteArray bytes(static_cast<qsizetype>(status.st_size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count =
            ::read(file.Get(), bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (count == 0)
            break; // shrunk meanwhile
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw EFOpenError(path, SystemReason(errno));
        }
        filled += count;
    }
    bytes.truncate(filled);
    return bytes;
}

// The formats a picture may come in, told by their first bytes. The set is
// ours, not whatever image plugins a machine has: SVG, icons and the rest
// are refused even where Qt could read them.
enum class Format
{
    Jpeg,
    Png,
    Gif,
    Bmp,
    Tiff,
    Webp,
    Unknown,
};

Format FormatOf(const QByteArray &bytes)
{
    const auto starts = [&](std::string_view magic) {
        return bytes.startsWith(QByteArrayView(magic.data(), qsizetype(magic.size())));
    };
    using namespace std::string_view_literals;
    if (starts("\xff\xd8\xff"sv))
        return Format::Jpeg;
    if (starts("\x89PNG\r\n\x1a\n"sv))
        return Format::Png;
    if (starts("GIF87a"sv) || starts("GIF89a"sv))
        return Format::Gif;
    if (starts("BM"sv))
        return Format::Bmp;
    if (starts("II*\0"sv) || starts("MM\0*"sv))
        return Format::Tiff;
    if (starts("RIFF"sv) && bytes.mid(8, 4) == "WEBP")
        return Format::Webp;
    return Format::Unknown;
}

const char *QtName(Format format)
{
    switch (format) {
    case Format::Png:
        return "png";
    case Format::Gif:
        return "gif";
    case Format::Bmp:
        return "bmp";
    case Format::Tiff:
        return "tiff";
    case Format::Webp:
        return "webp";
    case Format::Jpeg:
    case Format::Unknown:
        break;
    }
    return nullptr;
}

// Through Qt's reader of that format alone, never one chosen by Qt.
QImage ReadWithQt(const QByteArray &bytes, const char *format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    // Our own bound, so that what is accepted does not depend on the
    // environment (QT_IMAGEIO_MAXALLOC); room for 64-bit formats.
    reader.setAllocationLimit(static_cast<int>(framework::kMaxPixels * 8 / (1024 * 1024)));

    const QSize declared = reader.size();
    if (declared.isValid() && !framework::Drawable(declared))
        throw EInvalidGraphic();

    QImage image;
    if (!reader.read(&image) || !framework::Drawable(image.size()))
        throw EInvalidGraphic();
    if (image.format() != QImage::Format_RGB32 &&
        image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw EInvalidGraphic();
    return image;
}

QImage Decode(const QByteArray &bytes)
{
    const Format format = FormatOf(bytes);
    if (format == Format::Jpeg)
        return framework::DecodeJpeg(bytes);
    if (format == Format::Unknown ||
        (format == Format::Png && !framework::WithinPngBounds(bytes)) ||
        (format == Format::Bmp && !framework::WithinBmpBounds(bytes)) ||
        (format == Format::Tiff && !framework::WithinTiffBounds(bytes)))
        throw EInvalidGraphic();
    return ReadWithQt(bytes, QtName(format));
}

} // namespace

void TWICImage::LoadFromFile(const QString &path)
{
    image_ = Decode(ReadWholeFile(path));
}
