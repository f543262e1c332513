#pragma once

#include "Exception.h"

// A file could not be opened.
class EFOpenError : public Exception
{
public:
    EFOpenError(const QString &path, const QString &reason)
        : Exception(QStringLiteral("ファイル %1 は開けません。 %2 ").arg(path, reason))
    {}
};
