// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>

namespace framework {

// Checks, made on the file's bytes before Qt's reader sees them, for files
// that would keep a reader busy far longer than their pixels justify. Each
// returns false for a file to refuse; a file they cannot make sense of is
// left to the reader to judge.

// Qt's reader of run-length coded BMPs reads every code, even those that
// draw nothing; a picture needs at most four bytes a pixel. Of an
// uncompressed BMP it leaves the rows the file does not hold, or all of a
// header it cannot make sense of, as uninitialised memory: a file must hold
// every row, and a header of a known size.
bool WithinBmpBounds(const QByteArray &bytes);

} // namespace framework
