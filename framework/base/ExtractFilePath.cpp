// SPDX-License-Identifier: MIT

#include "ExtractFilePath.h"

QString ExtractFilePath(const QString &path)
{
    return path.left(path.lastIndexOf(u'/') + 1);
}
