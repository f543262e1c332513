#include "TWICImage.h"

#include "EFOpenError.h"
#include "EInvalidGraphic.h"
#include "FileNameBytes.h"

#include <QBuffer>
#include <QImageReader>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    if (status.st_size > TWICImage::kMaxFileSize)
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

bool Drawable(QSize size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= TWICImage::kMaxSide &&
           size.height() <= TWICImage::kMaxSide &&
           qint64(size.width()) * size.height() <= TWICImage::kMaxPixels;
}

QImage Decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    // Our own bound, so that what is accepted does not depend on the
    // environment (QT_IMAGEIO_MAXALLOC); room for 64-bit formats.
    reader.setAllocationLimit(static_cast<int>(TWICImage::kMaxPixels * 8 / (1024 * 1024)));

    const QSize declared = reader.size();
    if (declared.isValid() && !Drawable(declared))
        throw EInvalidGraphic();

    QImage image;
    if (!reader.read(&image) || !Drawable(image.size()))
        throw EInvalidGraphic();
    if (image.format() != QImage::Format_RGB32 &&
        image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw EInvalidGraphic();
    return image;
}

} // namespace

void TWICImage::LoadFromFile(const QString &path)
{
    image_ = Decode(ReadWholeFile(path));
}
