// SPDX-License-Identifier: MIT

#pragma once

#include <QFile>

// Whether the kernel offers transparent huge pages to mappings that ask.
inline bool HugePagesOffered()
{
    QFile enabled(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return enabled.open(QIODevice::ReadOnly) && !enabled.readAll().contains("[never]");
}

// The bytes of the process's mappings that asked for huge pages; -1 when
// they cannot be read.
inline qint64 HugePageBytes()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    qint64 bytes = 0, size = 0;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        if (line.startsWith("Size:"))
            size = line.mid(5).trimmed().split(' ').front().toLongLong() * 1024;
        else if (line.startsWith("VmFlags:") && line.split(' ').contains("hg"))
            bytes += size;
    }
    return bytes;
}
