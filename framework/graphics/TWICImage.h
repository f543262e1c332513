// SPDX-License-Identifier: MIT

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// A picture decoded from a file by its content, whatever its name says, in
// one of the formats of PictureFormats() and nothing else.
// Decoded pixels are kept in a layout the drawing canvas takes as it is:
// 32-bit RGB, or premultiplied 32-bit ARGB.
class TWICImage
{
public:
    TWICImage() = default;

    // Reads the file whole into memory and decodes its first frame; the path
    // is opened by the bytes FileNameToBytes gives for it. Throws
    // EFOpenError when the file cannot be opened or read, EInvalidGraphic
    // when it holds no picture that can be decoded and drawn, or one that
    // would cost far more to decode than its pixels justify.
    void LoadFromFile(const QString &path);

    bool Empty() const { return image_.isNull(); }
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    const QImage &Image() const { return image_; }
    // The name of the file it was read from, without its folder; empty until
    // a file is decoded.
    const QString &FileName() const { return fileName_; }

private:
    QImage image_;
    QString fileName_;
};
