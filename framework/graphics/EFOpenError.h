#pragma once

#include "Exception.h"

// A file could not be opened.
class EFOpenError : public framework::Exception
{
public:
    EFOpenError(const QString &path, const QString &reason)
        : framework::Exception(QStringLiteral("ファイル %1 は開けません。 %2 ").arg(path, reason))
    {}
};
