// SPDX-License-Identifier: MIT

#pragma once

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <gtest/gtest.h>

// Pictures as files hold them: written by Qt's writers, or kept with the
// tests where Qt writes no such file.

inline QByteArray Encode(const QImage &image, const char *format, int quality = -1,
                         bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

inline QByteArray Fixture(const char *name)
{
    QFile file(QStringLiteral(OVERLAY_FIXTURES "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}
