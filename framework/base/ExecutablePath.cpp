// SPDX-License-Identifier: MIT

#include "base/ExecutablePath.h"

#include "base/FileNameBytes.h"

#include <QByteArray>

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace framework {
namespace {

bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string ReadExecutablePath()
{
    const char *const link = "/proc/self/exe";
    std::error_code error;
    std::string path = std::filesystem::read_symlink(link, error).native();
    if (error)
        return {};
    // Once the file is replaced or removed, the kernel marks the name it was
    // started from; a file that is really named so is still the running one.
    constexpr std::string_view kDeleted = " (deleted)";
    struct stat running = {};
    struct stat named = {};
    if (path.ends_with(kDeleted) && ::stat(link, &running) == 0 &&
        !(::stat(path.c_str(), &named) == 0 && SameFile(running, named)))
        path.resize(path.size() - kDeleted.size());
    return path;
}

} // namespace

QString ExecutablePath()
{
    static const std::string path = ReadExecutablePath();
    return FileNameFromBytes(QByteArray::fromStdString(path));
}

} // namespace framework
