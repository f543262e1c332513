// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>

namespace framework {

// Checks, made on the file's bytes before Qt's reader sees them, for files
// that would keep a reader busy far longer than their pixels justify. Each
// returns false for a file to refuse; a file they cannot make sense of is
// left to the reader to judge.

// Qt's reader of run-length coded BMPs reads every code, even those that
// draw nothing; a picture needs at most four bytes a pixel.
bool WithinBmpBounds(const QByteArray &bytes);

} // namespace framework
