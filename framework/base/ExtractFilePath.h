// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

// The part of a path up to and including its last separator.
QString ExtractFilePath(const QString &path);
