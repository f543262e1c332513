// SPDX-License-Identifier: MIT

#include "graphics/ReadWholeFile.h"

#include "base/FileNameBytes.h"
#include "graphics/EFOpenError.h"
#include "graphics/EInvalidGraphic.h"
#include "graphics/PictureLimits.h"
#include "graphics/memory/MemoryHeadroom.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace framework {
namespace {

// Reads a regular file into memory through one descriptor, which a small owner closes on return
// and on throw alike. The descriptor's own status decides what is refused and how large the buffer
// is, before a byte is read. A loop then fills that buffer, and system errors become exceptions
// carrying the system's text.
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

} // namespace

QByteArray ReadWholeFile(const QString &path)
{
    const QByteArray name = FileNameToBytes(path);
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
    if (status.st_size > kMaxFileSize)
        throw EInvalidGraphic();
    // A memory cgroup charges the copy's pages as the reads write them, and
    // its OOM killer would come while they do.
    if (std::uint64_t(status.st_size) > MemoryHeadroom())
        throw std::bad_alloc();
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

} // namespace framework
