// SPDX-License-Identifier: MIT

#pragma once

#include "base/Exception.h"
#include "base/FileNameBytes.h"

// A file could not be opened.
class EFOpenError : public framework::Exception
{
public:
    EFOpenError(const QString &path, const QString &reason)
        : framework::Exception(QStringLiteral("ファイル %1 は開けません。 %2 ")
                                   .arg(framework::ReadableFileName(path), reason))
    {}
};
