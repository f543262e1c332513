#pragma once

#include <QString>

// The part of a path up to and including its last separator.
inline QString ExtractFilePath(const QString &path)
{
    return path.left(path.lastIndexOf(u'/') + 1);
}
