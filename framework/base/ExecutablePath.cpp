// SPDX-License-Identifier: MIT

#include "base/ExecutablePath.h"

#include "base/FileNameBytes.h"

#include <QByteArray>

#include <filesystem>

namespace framework {

QString ExecutablePath()
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? QString() : FileNameFromBytes(QByteArray::fromStdString(path.native()));
}

} // namespace framework
