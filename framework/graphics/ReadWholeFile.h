// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QString>

namespace framework {

// The file's bytes as they were when it was opened, through one descriptor:
// the bytes are those of one file even if the name is replaced meanwhile,
// and what a writer appends meanwhile is not read. Opened without blocking,
// so that a FIFO gives an error rather than waiting for a writer. Throws
// EFOpenError when it cannot be opened or read, or is no regular file;
// EInvalidGraphic when it is larger than any picture allowed; std::bad_alloc
// when the process has not the memory for it (MemoryHeadroom).
QByteArray ReadWholeFile(const QString &path);

} // namespace framework
