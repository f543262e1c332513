// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QString>

namespace framework {

// A Linux file name is bytes, not text. These keep every byte of it through a
// QString: valid UTF-8 is decoded, and each byte that is not part of valid
// UTF-8 becomes a lone surrogate U+DC80..U+DCFF, which no UTF-8 text can hold,
// so that FileNameToBytes(FileNameFromBytes(b)) == b for every b.
QString FileNameFromBytes(const QByteArray &bytes);
QByteArray FileNameToBytes(const QString &name);

// The name as a user reads it, each byte that is not UTF-8 shown as U+FFFD.
inline QString ReadableFileName(const QString &name)
{
    return QString::fromUtf8(FileNameToBytes(name));
}

} // namespace framework
