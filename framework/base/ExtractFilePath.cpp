// SPDX-License-Identifier: MIT

#include "base/ExtractFilePath.h"

// Gives a path's folder part: "/a/b" yields "/a/", while "b" yields nothing.
QString ExtractFilePath(const QString &path)
{
    return path.left(path.lastIndexOf(u'/') + 1);
}
